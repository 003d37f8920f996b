#!/usr/bin/env bash
#SBATCH --job-name=tsummary
#
# Summarises the files named in a list with tsummary, split over the tasks of
# a job array. The list is NUL-separated, as `find -print0` writes it:
#
#   find data -type f -name '*.txt' -print0 > files.list
#   sbatch --array=0-15 tsummary-array.sbatch files.list
#
# A list without a NUL byte in it is read one name per line instead (`ls`, an
# editor, a list from another system with CR LF line ends): a CR ending a line
# is dropped and empty lines are skipped, so in that form a name cannot hold a
# newline or end with a CR. The task's output says which form it read.
#
# Outside Slurm (GNU parallel, a plain shell) give the task and the number of
# tasks, counted from 0:
#
#   tsummary-array.sbatch files.list TASK TASKS
#
# Each task takes its share of the files, skips those already summarised
# (first line starting with "#TotalTime "), runs tsummary over the rest 100
# names a call, and writes the names it could not summarise, NUL-separated,
# to LIST.failed.JOB.TASK: under Slurm the array's job id and the task's
# array id (as in slurm-JOB_TASK.out), outside it "local" and TASK. The list
# is written when the task ends, empty if nothing failed: a task without one
# did not finish, and may have left the list it had begun, hidden beside the
# list as .LIST.failed.JOB.TASK.partial (out of the way of LIST.failed.JOB.*).
# The task exits with 1 when a name failed, and with 2 when it cannot start
# (no list, no tsummary, array ids it cannot share out).
#
# Relative names in the list are taken from the current directory (under
# sbatch the directory of the submission, unless --chdir says otherwise).
# The environment variable TSUMMARY names the tool if it is not on the PATH.
#
# Submitting the same list again is safe and does only what is left: files
# summarised by an earlier job are skipped. Two jobs must not run over the
# same files at the same time.
set -euo pipefail

# Names and file heads are bytes, whatever the user's locale.
export LC_ALL=C

readonly batch_size=100
readonly marker='#TotalTime '

die() {
  printf 'tsummary-array: %s\n' "$*" >&2
  exit 2
}

natural='^(0|[1-9][0-9]{0,8})$'

if (($# == 3)); then
  [[ $2 =~ $natural && $3 =~ $natural ]] || die "TASK and TASKS must be whole numbers"
  task=$2 tasks=$3 job=local label=$2
elif (($# == 1)) && [[ -n ${SLURM_ARRAY_TASK_ID:-} ]]; then
  # Array ids may start anywhere and step (--array=1-16, --array=0-30:2);
  # the task's share is its place in that sequence.
  id=$SLURM_ARRAY_TASK_ID min=$SLURM_ARRAY_TASK_MIN max=$SLURM_ARRAY_TASK_MAX
  tasks=$SLURM_ARRAY_TASK_COUNT step=${SLURM_ARRAY_TASK_STEP:-1}
  ((step >= 1 && max == min + (tasks - 1) * step && (id - min) % step == 0)) ||
    die "array ids must be evenly spaced (--array=0-15 or --array=0-15%4), not $min..$max in $tasks tasks"
  task=$(((id - min) / step))
  job=$SLURM_ARRAY_JOB_ID label=$id
elif (($# == 1)); then
  task=0 tasks=1 job=${SLURM_JOB_ID:-local} label=0
else
  die "usage: sbatch --array=0-N tsummary-array.sbatch LIST, or tsummary-array.sbatch LIST TASK TASKS"
fi
((tasks >= 1 && task < tasks)) || die "task $task is not one of $tasks tasks"

list=$1
[[ -f $list && -r $list ]] || die "cannot read the list $list"
tool=${TSUMMARY:-tsummary}
command -v -- "$tool" >/dev/null || die "$tool not found; put it on the PATH or set TSUMMARY"
failed_list="$list.failed.$job.$label"
# The list being written is hidden in the same directory (a rename does not
# cross directories), so that what a killed task leaves is not picked up by
# `cat LIST.failed.JOB.*` as if it were a task's whole list.
if [[ $list == */* ]]; then
  partial="${list%/*}/.${list##*/}.failed.$job.$label.partial"
else
  partial=".$list.failed.$job.$label.partial"
fi
# Found out now rather than after all the work.
: 2>/dev/null >"$partial" || die "cannot write $partial"

# The list is turned here, once, into the array of names that everything
# below uses (the stat pass too), so that both forms give the same names.
# No shell variable can hold a NUL byte: tr counts them.
nul_bytes=$(tr -cd '\0' <"$list" | wc -c) || die "cannot read the list $list"
if ((nul_bytes)); then
  mapfile -d '' read_names <"$list"
  form='NUL-separated'
else
  mapfile -t read_names <"$list"
  read_names=("${read_names[@]%$'\r'}")
  form='one per line (no NUL byte in it)'
fi
names=()
for name in "${read_names[@]}"; do
  [[ -z $name ]] || names+=("$name")
done
unset read_names
printf 'tsummary-array: read %s as %d names, %s\n' "$list" "${#names[@]}" "$form"

# Every task finds the file behind every name (device and inode), so that all
# names of one file (a name listed twice, "x" and "./x", hard links, a symbolic
# link) fall to the same task, and no two tasks ever work on one file. stat
# leaves out the names it cannot reach; its output names the files, so the
# records are matched to the list in order. The last record is xargs' status.
mapfile -d '' identities < <(
  status=0
  if ((${#names[@]})); then printf '%s\0' "${names[@]}"; fi |
    xargs -0 -r stat -L --printf '%d %i %n\0' -- 2>/dev/null || status=$?
  printf 'status %s\0' "$status"
)
last=${identities[-1]}
unset 'identities[-1]'
# 123: some names could not be reached, which tsummary will report.
[[ $last == 'status 0' || $last == 'status 123' ]] || die "stat over the list failed ($last)"

# The owner of a file is a hash of its identity, not of its place in the list:
# rewriting a file gives it a new inode, and a hard link rewritten under one
# name leaves the other name alone on the old inode, but a file not yet
# summarised keeps its identity, so every task, whenever it starts, agrees on
# who owns it. The multiplier spreads inode numbers that come in strides.
owner=0
owner_of_identity() { # DEV INO
  local dev=$1 ino=$2
  ((${#dev} <= 9)) || dev=${dev: -9}
  ((${#ino} <= 9)) || ino=${ino: -9}
  owner=$((((10#$ino * 2654435761 + 10#$dev) >> 16) % tasks))
}
# A name that cannot be reached is owned through a checksum of the name, so
# that a name listed twice still belongs to one task.
owner_of_name() { # NAME
  local sum
  sum=$(printf '%s' "$1" | cksum)
  owner=$((${sum%% *} % tasks))
}

my_names=() # this task's names, each once, in list order
my_keys=()  # DEV:INO of each, or "name:NAME" when stat could not reach it
declare -A listed=()
next=0
for name in "${names[@]}"; do
  record=${identities[next]-}
  dev=${record%% *} rest=${record#* }
  ino=${rest%% *} stated=${rest#* }
  if ((next < ${#identities[@]})) && [[ $stated == "$name" ]]; then
    next=$((next + 1))
    owner_of_identity "$dev" "$ino"
    key=$dev:$ino
  else
    owner_of_name "$name"
    key=name:$name
  fi
  ((owner == task)) || continue
  [[ -z ${listed["n:$name"]+x} ]] || continue
  listed["n:$name"]=1
  my_names+=("$name")
  my_keys+=("$key")
done

identity_of() { # NAME: sets key to the file's current DEV:INO
  local found
  if found=$(stat -L --printf '%d:%i' -- "$1" 2>/dev/null); then
    key=$found
  else
    key=name:$1
  fi
}

# Reads the first bytes only: files may be large. A FIFO is not opened (it
# would block); tsummary refuses it, and every non-regular file, itself.
# The read builtin saves a process per file; reading up to a NUL byte, it
# cannot skip one and match bytes further on.
is_summarised() { # NAME
  local first=''
  [[ -f $1 ]] || return 1
  { IFS= read -r -n ${#marker} -d '' first <"$1"; } 2>/dev/null || true
  [[ $first == "$marker" ]]
}

failed=()
declare -A failed_files=() # keys of files tsummary refused
rewritten=0 skipped=0

note_failure() { # NAME KEY
  failed+=("$1")
  failed_files["$2"]=1
}

# tsummary stops at the first file it cannot summarise (status 255): the
# files before it are rewritten, that one and the rest are untouched. So the
# first name not summarised now is the one it stopped at, and the rest go to
# it again. The tool's messages are not parsed (a name may hold a newline).
run_batch() { # FROM COUNT over batch_names/batch_keys
  local from=$1 end=$(($1 + $2)) status
  while ((from < end)); do
    status=0
    "$tool" "${batch_names[@]:from:end-from}" || status=$?
    if ((status == 0)); then
      rewritten=$((rewritten + end - from))
      return
    fi
    while ((from < end)) && is_summarised "${batch_names[from]}"; do
      rewritten=$((rewritten + 1))
      from=$((from + 1))
    done
    ((from < end)) || return 0
    # Any other status (killed, say) says nothing about the file: try it alone.
    if ((status != 255)) && "$tool" "${batch_names[from]}"; then
      rewritten=$((rewritten + 1))
    else
      note_failure "${batch_names[from]}" "${batch_keys[from]}"
    fi
    from=$((from + 1))
  done
}

# Names of one file go to tsummary one per round: after the first is
# summarised, the others are looked at again. A second name of the same
# directory entry then finds it summarised and is skipped (giving it to
# tsummary too would stack a second summary block), while the other name of a
# hard link, which the rewrite left on the old file, is summarised in turn,
# as `tsummary a b` would do.
round=1
todo_names=("${my_names[@]}")
todo_keys=("${my_keys[@]}")
while ((${#todo_names[@]})); do
  batch_names=() batch_keys=() later_names=() later_keys=()
  declare -A taken=()
  for i in "${!todo_names[@]}"; do
    name=${todo_names[i]} key=${todo_keys[i]}
    ((round == 1)) || identity_of "$name"
    if [[ -n ${failed_files["$key"]+x} ]]; then
      failed+=("$name")
    elif is_summarised "$name"; then
      skipped=$((skipped + 1))
    elif [[ -n ${taken["$key"]+x} ]]; then
      later_names+=("$name")
      later_keys+=("$key")
    else
      taken["$key"]=1
      batch_names+=("$name")
      batch_keys+=("$key")
    fi
  done
  unset taken
  for ((from = 0; from < ${#batch_names[@]}; from += batch_size)); do
    count=$((${#batch_names[@]} - from))
    ((count <= batch_size)) || count=$batch_size
    run_batch "$from" "$count"
  done
  todo_names=("${later_names[@]}")
  todo_keys=("${later_keys[@]}")
  round=$((round + 1))
done

# Written whole under a temporary name, so a list that exists is complete.
if ((${#failed[@]})); then printf '%s\0' "${failed[@]}"; fi >"$partial"
mv -f -- "$partial" "$failed_list"

printf 'tsummary-array: task %s (%d of %d): %d names, %d rewritten, %d already summarised, %d failed\n' \
  "$label" $((task + 1)) "$tasks" "${#my_names[@]}" "$rewritten" "$skipped" "${#failed[@]}"
((${#failed[@]} == 0)) || exit 1
