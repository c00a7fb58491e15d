# Sourced by the scripts: the packages every build needs, and ensure_packages NAME... that installs those of
# NAME... that are missing.
build_packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev libcsv-dev
                python3-dev pybind11-dev python3-numpy python3-pytest libxml2-dev libexpat1-dev libfuzzylite-dev
                fuzzylite pkgconf libcpp-httplib-dev chromium chromium-driver python3-selenium python3-dask
                python3-distributed python3-pandas python3-matplotlib)

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
}
