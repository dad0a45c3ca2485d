# Pictures for docs/ from the measurements of ostrilo-plotdata.
# gnuplot -e "data='DIR'; docs='DIR'" tools/plots.gp
load data.'/aliasing.gp'
set terminal pngcairo size 900,560 enhanced font 'DejaVu Sans,11'
set grid lc rgb '#dddddd'
set key top left box opaque

# Static transfer curve
set output docs.'/transfer.png'
set title 'ostrilo: static transfer curve (constant input levels through the plug-in, 48 kHz)'
set xlabel 'input'
set ylabel 'output'
set xrange [-1.5:1.5]
set yrange [-1.1:1.1]
plot data.'/transfer.dat' using 1:2 with lines lw 2 lc rgb '#555555' title 'Gain 1, Bias 0', \
     '' using 1:3 with lines lw 2 lc rgb '#1f4e9c' title 'Gain 2, Bias 0', \
     '' using 1:4 with lines lw 2 lc rgb '#2a9d8f' title 'Gain 4, Bias 0', \
     '' using 1:5 with lines lw 2 lc rgb '#e76f51' title 'Gain 4, Bias 0.5', \
     '' using 1:6 with lines lw 2 lc rgb '#9b2226' title 'Gain 10, Bias -1.5'
unset output

# Spectrum of a 5 kHz sine driven into clipping
set terminal pngcairo size 900,760 enhanced font 'DejaVu Sans,11'
set output docs.'/aliasing.png'
set multiplot layout 2,1 title '5 kHz sine at 0 dBFS, 48 kHz, Gain 4 (12 dB into the clipper), Bias 0' font ',12'
set xrange [0:24]
set yrange [-160:5]
set xtics 2
set xlabel 'frequency (kHz)'
set ylabel 'dB (fundamental = 0)'
set key top right box opaque
set arrow 1 from 5,-160 to 5,5 nohead lc rgb '#88cc88' dt 2
set arrow 2 from 10,-160 to 10,5 nohead lc rgb '#88cc88' dt 2
set arrow 3 from 15,-160 to 15,5 nohead lc rgb '#88cc88' dt 2
set arrow 4 from 20,-160 to 20,5 nohead lc rgb '#88cc88' dt 2
set title sprintf('plain hard clip at 48 kHz: energy off the harmonics %.1f dB (below 20 kHz: %.1f dB)', plain_alias, plain_audible)
plot data.'/spectrum.dat' using ($1/1000):3 with lines lc rgb '#c0392b' title 'plain hard clip'
set title sprintf('ostrilo: energy off the harmonics %.1f dB (below 20 kHz: %.1f dB)', ours_alias, ours_audible)
plot data.'/spectrum.dat' using ($1/1000):2 with lines lc rgb '#1f4e9c' title 'ostrilo'
unset multiplot
unset output
unset arrow

# Glide after a Gain step
set output docs.'/glide.png'
set multiplot layout 2,1 title 'Gain stepped from 1 to 8 at 20 ms (48 kHz)' font ',12'
set xrange [10:60]
set xtics 5
set autoscale y
set yrange [-0.6:0.6]
set xlabel 'time (ms)'
set ylabel 'level'
set key top right box opaque
set title '1 kHz sine at 0.5: the output moves to the clipped, gain-compensated level without a click'
plot data.'/glide.dat' using 1:2 with lines lc rgb '#aaaaaa' title 'input', \
     '' using 1:3 with lines lw 2 lc rgb '#1f4e9c' title 'output'
set yrange [0:9]
set ylabel 'Gain'
set key bottom right box opaque
set title 'Gain as the plug-in applies it (read from the output for a constant input of 1.0)'
plot data.'/glide.dat' using 1:4 with lines lw 2 lc rgb '#1f4e9c' title 'measured', \
     '' using 1:5 with lines dt 2 lc rgb '#c0392b' title 'one-pole glide, 5 ms time constant'
unset multiplot
unset output
