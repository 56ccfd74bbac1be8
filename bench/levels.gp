# The chart of docs/bench-levels.png: median time of one whole lookup per
# match level, for the lookup, the reference and the substring scan, one
# panel per kind of 8-40 code-point query. bench/run sets datafile (written
# by quorvane-bench run --chart-data), outfile and corpus.
set terminal pngcairo size 1260,500 font "sans,10"
set output outfile
set datafile missing "?"

slot(level) = level == 100 ? 0 : level == 90 ? 1 : level == 80 ? 2 : 3
pick(kind, column) = strcol(1) eq kind ? column : NaN
half = 0.13
low = 0.01  # bottom of the log axis, in ms

set logscale y
set yrange [low:*]
set xrange [-0.6:3.6]
set xtics ("100" 0, "90" 1, "80" 2, "70" 3)
set xlabel "match level"
set ylabel "median ms per lookup (log scale)"
set grid ytics
set bmargin 6
set style fill solid 0.85 border -1

kinds = "exact replace10 edit25"
set multiplot layout 1,3 title sprintf("quorvane: one lookup over %s (a missing bar: over the budget or not run)", corpus)
do for [i = 1:words(kinds)] {
  kind = word(kinds, i)
  set title kind
  # One legend for the three panels, centred under them.
  if (i == 1) { set key at screen 0.5, screen 0.02 center bottom vertical maxrows 1 samplen 2 width 2 } else { unset key }
  plot datafile using (slot($2) - 2*half):(low):(slot($2) - 3*half):(slot($2) - half):(low):(pick(kind, $3)) \
         with boxxyerror lc rgb "#2b7bba" title "lookup", \
       '' using (slot($2)):(low):(slot($2) - half):(slot($2) + half):(low):(pick(kind, $4)) \
         with boxxyerror lc rgb "#d95f02" title "reference", \
       '' using (slot($2) + 2*half):(low):(slot($2) + half):(slot($2) + 3*half):(low):(pick(kind, $5)) \
         with boxxyerror lc rgb "#7f7f7f" title "substring scan"
}
unset multiplot
