# Sourced after setup.sh by the benchmarks that run Zol and its peers each in a
# process of its own, every program printing one line "workload seconds answer
# in-use" (the time taken inside, around the work, and the bytes `stats` reports
# in use at the end; 0 for the peers).
#
# run PEER COMMAND...: runs the command under /usr/bin/time and appends
# "PEER workload seconds answer in-use peak-kB" to $work/times.
# report "WORKLOADS" "PEERS": for each workload the medians of Zol and each peer
# (seconds and peak resident MB), their answers when they differ, the ratios
# Zol / peer of time and of peak (below 1: Zol is faster or smaller), and the
# bytes Zol's `stats` reported in use at the end.
: > "$work/times"

run() {
  local peer=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" > "$work/out"
  echo "$peer $(cat "$work/out") $(cat "$work/peak")" >> "$work/times"
}

# The awk lines a report of the times starts with: each line's figures kept by
# "peer workload", and the median of a key's figures in a table (secs or peaks).
times_awk='
  { key = $1 " " $2; n = ++count[key]; secs[key, n] = $3; answer[key] = $4; inuse[key] = $5
    peaks[key, n] = $6 }
  function median(key, table,   i, j, v, a) {
    for (i = 1; i <= count[key]; i++) a[i] = table[key, i]
    for (i = 1; i <= count[key]; i++) for (j = i + 1; j <= count[key]; j++)
      if (a[j] < a[i]) { v = a[i]; a[i] = a[j]; a[j] = v }
    return a[int((count[key] + 1) / 2)]
  }'

report() {
  awk -v workloads="$1" -v peers="$2" "$times_awk"'
    END {
      nw = split(workloads, names, " ")
      np = split(peers, others, " ")
      for (i = 1; i <= nw; i++) {
        w = names[i]; z = median("zol " w, secs); zm = median("zol " w, peaks)
        line = sprintf("%-8s zol %.3f s %4.0f MB (in use at the end %.0f MB)", w, z, zm / 1024,
                       inuse["zol " w] / 1048576)
        ratios = ""
        for (k = 1; k <= np; k++) {
          p = others[k] " " w
          if (answer[p] != answer["zol " w])
            printf "%s: zol answers %s, %s %s\n", w, answer["zol " w], others[k], answer[p]
          line = line sprintf("  %s %.3f s %4.0f MB", others[k], median(p, secs), median(p, peaks) / 1024)
          ratios = ratios sprintf("  zol/%s %.2f (peak %.2f)", others[k], z / median(p, secs),
                                  zm / median(p, peaks))
        }
        print line ratios
      }
    }' "$work/times"
}
