#!/usr/bin/env bash
# The talo.printers collection as a user gets it: packed by ansible-galaxy, installed, its
# modules described by ansible-doc, its example inventory read (shops as groups, each with its
# printers) and its rollout playbook checked. Nothing connects anywhere.
#   tests/ansible/collection_test.sh SOURCE_DIR
set -uo pipefail
source_dir="${1:?give the source folder}"
collection="$source_dir/ansible/ansible_collections/talo/printers"

for tool in ansible-galaxy ansible-doc ansible-inventory ansible-playbook; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is not installed (Debian package ansible-core; scripts/setup installs it)"
    exit 1
  }
done

work="$(mktemp -d -t talo-ansible-collection.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_NOCOLOR=1
mkdir -p "$HOME"
printf '[defaults]\n' >"$ANSIBLE_CONFIG"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Packed: the modules, the shared code, the playbook, the example inventory and the README.
if ! (cd "$collection" && ansible-galaxy collection build --output-path "$work/dist"); then
  echo "FAIL: ansible-galaxy collection build"
  exit 1
fi
tarball="$(ls "$work"/dist/talo-printers-*.tar.gz 2>/dev/null | head -1)"
[ -n "$tarball" ] || {
  echo "FAIL: no talo-printers-*.tar.gz was made"
  exit 1
}
packed="$(tar tzf "$tarball")"
for file in README.md meta/runtime.yml plugins/modules/profile.py plugins/modules/health.py \
  plugins/modules/info.py plugins/module_utils/talo_cli.py playbooks/rollout_profile.yml examples/shops.yml; do
  grep -qx "$file" <<<"$packed" || fail "the collection does not carry $file"
done

# Installed where a user would put it, and nowhere else: the source tree is not on the path.
unset ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_PATHS
if ! ansible-galaxy collection install "$tarball" -p "$work/installed" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: ansible-galaxy collection install"
  exit 1
fi
export ANSIBLE_COLLECTIONS_PATH="$work/installed"

listed="$(ansible-doc -l talo.printers 2>&1)"
for module in profile health info; do
  grep -q "^talo\.printers\.$module " <<<"$listed" || fail "ansible-doc -l does not list talo.printers.$module: $listed"
  doc="$(ansible-doc "talo.printers.$module" 2>&1)" || fail "ansible-doc talo.printers.$module: $doc"
  for part in "OPTIONS" "EXAMPLES:" "RETURN VALUES:" "= printer" "talo_cli"; do
    grep -qF -- "$part" <<<"$doc" || fail "ansible-doc talo.printers.$module shows no \"$part\""
  done
done
doc="$(ansible-doc talo.printers.profile 2>&1)"
for part in "= profile" "check_mode" "diff_mode" "error_kind"; do
  grep -qF -- "$part" <<<"$doc" || fail "ansible-doc talo.printers.profile shows no \"$part\""
done

# The example inventory: shops as groups, each holding its machine and listing its printers.
inventory="$work/installed/ansible_collections/talo/printers/examples/shops.yml"
graph="$(ansible-inventory -i "$inventory" --graph 2>&1)"
for group in shops north south shop_0012 shop_0013 shop_0101; do
  grep -q "@$group:" <<<"$graph" || fail "the example inventory has no group $group: $graph"
done
printers="$(ansible-inventory -i "$inventory" --host shop-0012-office 2>&1)"
grep -q '"printer": "10.0.12.30:9100"' <<<"$printers" || fail "shop 12's machine does not list its printers: $printers"

# The playbook, as ansible-playbook finds it in the installed collection.
syntax="$(ansible-playbook -i "$inventory" talo.printers.rollout_profile --syntax-check -e talo_profile=x.talo.json 2>&1)" ||
  fail "ansible-playbook --syntax-check talo.printers.rollout_profile: $syntax"
hosts="$(ansible-playbook -i "$inventory" talo.printers.rollout_profile --list-hosts -e talo_profile=x.talo.json 2>&1)" ||
  fail "ansible-playbook --list-hosts: $hosts"
for host in shop-0012-office shop-0013-office shop-0101-office; do
  grep -q "$host" <<<"$hosts" || fail "the rollout does not reach $host: $hosts"
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
