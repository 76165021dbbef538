#!/usr/bin/env bash
# scripts/install-deb against stand-ins for apt-get, sudo, dpkg and udevadm found first on PATH:
# nothing is installed or removed here. Each stand-in writes its command line to a file, so a case
# sees what would have been run and in which order.
#   tests/scripts/install_deb_test.sh SOURCE_DIR
set -uo pipefail
source_dir="${1:?give the source folder}"
script="$source_dir/scripts/install-deb"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fakes="$work/bin"
calls="$work/calls"
mkdir -p "$fakes"
for tool in apt-get sudo udevadm; do
  cat >"$fakes/$tool" <<FAKE
#!/usr/bin/env bash
echo "$tool \$*" >>"$calls"
if [ "$tool" = sudo ]; then exec "\$@"; fi
FAKE
done
cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
printf 'install ok installed'
FAKE
cat >"$fakes/dpkg-deb" <<'FAKE'
#!/usr/bin/env bash
case "$1" in
  --info) exit 0 ;;
  --field) case "$3" in Package) echo talo ;; Version) echo 1.0 ;; *) echo libc6 ;; esac ;;
  --contents) echo "-rw-r--r-- root/root 100 2026-01-01 00:00 ./lib/udev/rules.d/70-talo-usb.rules" ;;
esac
FAKE
chmod +x "$fakes"/*
deb="$work/talo_1.0_amd64.deb"
: >"$deb"
export PATH="$fakes:$PATH"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the script with the given arguments, standard input not a terminal.
run_without_terminal() {
  : >"$calls"
  "$script" "$@" </dev/null >"$work/out" 2>"$work/err"
}

# Without a terminal and without --yes apt-get would stop at its question: the script must refuse
# before anything runs, and say which option answers it.
for args in "$deb" "--remove" "--purge"; do
  run_without_terminal $args
  status=$?
  ((status != 0)) || fail "install-deb $args without a terminal succeeded"
  grep -q -- '--yes' "$work/err" || fail "install-deb $args without a terminal does not name --yes: $(cat "$work/err")"
  grep -q 'no terminal' "$work/err" || fail "install-deb $args without a terminal does not say why: $(cat "$work/err")"
  [ ! -s "$calls" ] || fail "install-deb $args without a terminal ran: $(tr '\n' ';' <"$calls")"
done

# With --yes (or -y) every action passes it on to apt-get.
while read -r option action expected; do
  if [ "$action" = install ]; then args=("$option" "$deb"); else args=("$option" "--$action"); fi
  run_without_terminal "${args[@]}"
  status=$?
  ((status == 0)) || fail "install-deb ${args[*]} failed ($status): $(cat "$work/err")"
  apt="$(grep '^apt-get ' "$calls")"
  [ "$apt" = "apt-get $expected" ] || fail "install-deb ${args[*]} ran \"$apt\", not \"apt-get $expected\""
done <<CASES
--yes install -y install $deb
-y remove -y remove talo
--yes purge -y purge talo
CASES

# On a terminal apt-get asks, and the answer is the user's: no --yes is needed or added.
: >"$calls"
script -qec "$(printf '%q ' "$script" --remove)" /dev/null >"$work/out" 2>&1
status=$?
((status == 0)) || fail "install-deb --remove on a terminal failed ($status): $(cat "$work/out")"
apt="$(grep '^apt-get ' "$calls")"
[ "$apt" = "apt-get remove talo" ] || fail "install-deb --remove on a terminal ran \"$apt\", not \"apt-get remove talo\""

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "install-deb: all cases passed"
