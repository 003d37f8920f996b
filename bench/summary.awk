# summary.awk: the summary block worked out and written with awk alone, as a
# careful user without tsummary would do it; the benchmark's second yardstick.
#
#   mawk -f bench/summary.awk FILE
#
# Reads FILE once for the figures, then writes the summary block and every
# line of FILE, each ended by CR LF, to a hidden temporary file beside it,
# gives that file FILE's permission bits, flushes it to disk, renames it over
# FILE and flushes the directory.
#
# The figures are tsummary's: the time of the last data row, the smallest and
# largest difference between consecutive row times (starting from -1e9, 1e9
# and 0), each reactant's largest value in the rows after the first (never
# below 0) and the largest of those. Carriage returns are dropped; blank rows
# after the first count for nothing. The output is byte for byte tsummary's
# on files like the generator's: rows that start with their time, fields
# separated by spaces and no tabs, values that fit in 32 bits, no Ctrl-Z at
# the end.

function quoted(text) {
    gsub(/'/, "'\\''", text)
    return "'" text "'"
}

function fail(message) {
    print "summary.awk: " message > "/dev/stderr"
    failed = 1
    exit 1
}

BEGIN {
    if (ARGC != 2) {
        print "usage: mawk -f summary.awk FILE" > "/dev/stderr"
        failed = 1
        exit 2
    }
    file = ARGV[1]
    lastTime = -1e9
    minimumDifference = 1e9
    maximumDifference = 0
    reactants = 0
    inComments = 1
    rows = 0
}

index($0, "\r") { gsub(/\r/, "") }

inComments && substr($0, 1, 1) == "#" {
    if (index($0, "ReactantName")) {
        ++reactants
        # The name runs from the line's last space, that space included.
        name[reactants] = match($0, / [^ ]*$/) ? substr($0, RSTART) : ""
        maximum[reactants] = 0
    }
    next
}

{ inComments = 0 }

# The first data row gives only its time.
++rows == 1 { lastTime = $1 + 0; next }

NF == 0 && $0 ~ /^ *$/ { next }

{
    time = $1 + 0
    difference = time - lastTime
    if (difference < minimumDifference) minimumDifference = difference
    if (difference > maximumDifference) maximumDifference = difference
    lastTime = time
    values = NF - 2
    if (values > reactants) values = reactants
    for (i = 1; i <= values; ++i) {
        value = $(i + 2) + 0
        if (value > maximum[i]) maximum[i] = value
    }
}

END {
    if (failed) exit
    directory = "."
    base = file
    if (match(file, /\/[^\/]*$/)) {
        directory = RSTART == 1 ? "/" : substr(file, 1, RSTART - 1)
        base = substr(file, RSTART + 1)
    }
    temporary = directory "/." base ".summary-awk.tmp"

    printf "#TotalTime %g\r\n", lastTime > temporary
    printf "#MinimumTimeDifference %g\r\n", minimumDifference > temporary
    printf "#MaximumTimeDifference %g\r\n", maximumDifference > temporary
    largest = 0
    for (i = 1; i <= reactants; ++i) {
        printf "#MaximumValueOf %s %d\r\n", name[i], maximum[i] > temporary
        if (maximum[i] > largest) largest = maximum[i]
    }
    printf "#MaximumOfAllReactants %d\r\n", largest > temporary

    ORS = "\r\n"
    while ((status = (getline line < file)) > 0) {
        if (index(line, "\r")) gsub(/\r/, "", line)
        print line > temporary
    }
    close(file)
    if (status < 0) {
        system("rm -f -- " quoted(temporary))
        fail("cannot read " file " again")
    }
    if (close(temporary) != 0) {
        system("rm -f -- " quoted(temporary))
        fail("cannot write " temporary)
    }
    command = "chmod --reference=" quoted(file) " " quoted(temporary) \
              " && sync " quoted(temporary) \
              " && mv -f -- " quoted(temporary) " " quoted(file) \
              " && sync " quoted(directory)
    if (system(command) != 0) {
        system("rm -f -- " quoted(temporary))
        fail("cannot replace " file)
    }
}
