# Debian packages the builds, the tests, the Windows runs, the format check and the fuzz runs need;
# installs only what is missing.
TABLARIUM_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev nlohmann-json3-dev unicode-data
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine64 xvfb xdotool xclip imagemagick fonts-liberation fonts-dejavu-core libgl1-mesa-dri libglx-mesa0
  clang-format clang libclang-rt-14-dev
)

# What scripts/run needs: the Windows build (whose configuration includes the test programs'
# GoogleTest sources) and Wine with its display tools.
TABLARIUM_RUN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 unicode-data nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
  wine64 xvfb xdotool imagemagick fonts-liberation fonts-dejavu-core libgl1-mesa-dri libglx-mesa0
)

# tablarium_install_deps [package...]: the given packages, or all of TABLARIUM_PACKAGES.
tablarium_install_deps() {
  local missing=() p wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${TABLARIUM_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
