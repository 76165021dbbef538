#!/usr/bin/env bash
# ansible-test sanity on the talo.printers collection, without the network.
#   tests/ansible/sanity_test.sh SOURCE_DIR
#
# ansible-test runs most of its tests in virtual environments it fills with pip from PyPI. Here
# there is no PyPI: when it asks for pip in one of them, that environment is made instead from
# this machine's Python and its packages (Debian's pylint, pycodestyle, yamllint, voluptuous,
# jinja2, yaml: scripts/setup installs them), and ansible-test runs again. Every test then runs;
# one it would skip fails this test.
set -uo pipefail
source_dir="${1:?give the source folder}"
collection="$source_dir/ansible/ansible_collections/talo/printers"

ansible_test="$(command -v ansible-test)" || {
  echo "FAIL: ansible-test is not installed (Debian package ansible-core; scripts/setup installs it)"
  exit 1
}
# The Python that runs ansible-test, whose packages the environments take.
python="$(sed -n '1s/^#! *//p' "$ansible_test")"
case "$python" in
  */env\ *) python="$(command -v "${python##* }")" ;;
esac
version="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')" || {
  echo "FAIL: cannot run $python, the Python of $ansible_test"
  exit 1
}

work="$(mktemp -d -t talo-ansible-sanity.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# ansible-test checks a collection where it lies in an ansible_collections/NAMESPACE/NAME
# folder, and keeps its environments under HOME: both in the temporary folder.
mkdir -p "$work/ansible_collections/talo" "$work/home"
cp -r "$collection" "$work/ansible_collections/talo/printers"
rm -rf "$work/ansible_collections/talo/printers/tests/output"
export HOME="$work/home"
cd "$work/ansible_collections/talo/printers" || exit 1

# The ignore file is named after ansible-core's version; the reasons hold for any version.
core="$("$ansible_test" --version | sed -n 's/^ansible-test version \([0-9]*\.[0-9]*\).*/\1/p')"
if [ -n "$core" ] && [ ! -f "tests/sanity/ignore-$core.txt" ]; then
  cp tests/sanity/ignore-2.14.txt "tests/sanity/ignore-$core.txt"
fi

# --prime-venvs only makes the environments, test by test, until none wants pip any more.
for _ in $(seq 1 20); do
  out="$("$ansible_test" sanity --local --python "$version" --color no --prime-venvs 2>&1)"
  venv="$(sed -n 's/.*Python [0-9.]* at "\(.*\)\/bin\/python" does not have pip available.*/\1/p' <<<"$out" | head -1)"
  if [ -z "$venv" ]; then
    break
  fi
  echo "ansible-test wants pip in $venv: made from $python and its packages instead"
  rm -rf "$venv"
  "$python" -m venv --system-site-packages --without-pip "$venv" || {
    echo "FAIL: $python -m venv could not make $venv"
    exit 1
  }
  echo '[]' >"$venv/meta.install.json"
  echo true >"$venv/meta.yaml.json"
  : >"$venv/marker.txt"
done
out="$("$ansible_test" sanity --local --python "$version" --color no 2>&1)"
status=$?
echo "$out"

failed=0
if grep -q 'Skipping sanity test' <<<"$out"; then
  echo "FAIL: ansible-test skipped a test (above)"
  failed=1
fi
for test in compile import validate-modules ansible-doc yamllint pep8 pylint runtime-metadata; do
  if ! grep -q "Running sanity test \"$test\"" <<<"$out"; then
    echo "FAIL: ansible-test did not run $test"
    failed=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "FAIL: ansible-test sanity exited $status"
  failed=1
fi
exit "$failed"
