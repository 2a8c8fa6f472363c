# Shared by the scripts: installs the Debian packages the build needs
# (once, with a single apt-get update) when any of their tools is missing.
ensure_packages() {
  local want=() tool pkg
  local -A needs=(
    [cmake]=cmake [ninja]=ninja-build [g++]=g++ [clang++]=clang
    [clang-19]=clang-19 [ld.lld-19]=lld-19 [llvm-objcopy-19]=llvm-19
    [llvm-mc-19]=llvm-19 [srec_cat]=srecord [python3]=python3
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

# Unpacks Debian's newlib for ARM (headers, the C library and its system-call
# layers) and the compiler's libgcc.a into $1 when they are not there yet.
# The packages are only downloaded and unpacked, never installed; the test
# programs link with them through the build's own rules.
ensure_newlib() {
  local dir=$1 work deb
  [ -f "$dir/complete" ] && return 0
  work=$(mktemp -d)
  (
    cd "$work"
    apt-get download libnewlib-arm-none-eabi libnewlib-dev gcc-arm-none-eabi ||
      { apt-get update && apt-get download libnewlib-arm-none-eabi libnewlib-dev gcc-arm-none-eabi; }
  )
  for deb in "$work"/*.deb; do dpkg -x "$deb" "$work/root"; done
  rm -rf "$dir"
  mkdir -p "$dir/lib"
  cp -r "$work/root/usr/include/newlib" "$dir/include"
  local newlib=$work/root/usr/lib/arm-none-eabi/newlib
  cp "$newlib"/{libc.a,librdimon.a,rdimon-crt0.o,librdpmon.a,rdpmon-crt0.o} \
     "$newlib"/{redboot-crt0.o,redboot-syscalls.o} "$dir/lib/"
  cp "$work"/root/usr/lib/gcc/arm-none-eabi/*/libgcc.a "$dir/lib/"
  rm -rf "$work"
  touch "$dir/complete"
}
