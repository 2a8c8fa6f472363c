# Shared by the scripts: installs the Debian packages the build needs
# (once, with a single apt-get update) when any of their tools is missing.
ensure_packages() {
  local want=() tool pkg
  local -A needs=(
    [cmake]=cmake [ninja]=ninja-build [g++]=g++ [clang++]=clang
    [clang-19]=clang-19 [ld.lld-19]=lld-19 [llvm-objcopy-19]=llvm-19
    [llvm-mc-19]=llvm-19 [srec_cat]=srecord
  )
  for tool in "${!needs[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || want+=("${needs[$tool]}")
  done
  [ -f /usr/include/gtest/gtest.h ] || want+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || want+=(libgmock-dev)
  if ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a >/dev/null 2>&1 &&
     ! ls /usr/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a >/dev/null 2>&1; then
    want+=(libclang-rt-dev)
  fi
  [ ${#want[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  mapfile -t want < <(printf '%s\n' "${want[@]}" | sort -u)
  echo "installing: ${want[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${want[@]}"
}
