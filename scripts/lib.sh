# Shared helpers of the project scripts; sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

step() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }
note() { printf '    %s\n' "$*"; }
fail() { printf '\033[31merro:\033[0m %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    fail "instale como root: $*"; fi
}

# Debian packages the build and the tests need. Only the missing ones are installed.
APT_PACKAGES=(
  cmake ninja-build pkg-config g++ clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev libgtest-dev libx11-dev
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libsodium-dev libre2-dev
  libhowardhinnant-date-dev libzip-dev libpugixml-dev
  xvfb xauth chromium
  zbar-tools librsvg2-bin
)

ensure_apt() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    note "pacotes do sistema: ok"
    return
  fi
  step "Instalando pacotes do sistema: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Node.js 20.19 or newer with npm; Debian's own nodejs package is installed only when none is there.
ensure_node() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    step "Instalando Node.js e npm"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm
  fi
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
    fail "é preciso o Node.js 20.19 ou mais recente (encontrado $(node --version))"
}

ensure_npm() {
  local stamp="$ROOT/web/node_modules/.package-lock.json"
  if [ -f "$stamp" ] && [ ! "$ROOT/web/package-lock.json" -nt "$stamp" ]; then
    note "dependências do npm: ok"
    return
  fi
  step "Instalando dependências do npm (npm ci)"
  (cd "$ROOT/web" && npm ci --no-audit --no-fund)
}

ensure_deps() {
  step "Verificando dependências"
  ensure_apt "${APT_PACKAGES[@]}"
  ensure_node
  ensure_npm
}

# Builds the page into dist/ unless nothing it depends on changed since the last build.
build_page() {
  local stamp="$ROOT/build/page.stamp"
  local settings="${VARNEL_SERVER_ORIGIN:-}|${VARNEL_ASSET_HOST:-}"
  mkdir -p "$ROOT/build"
  if [ -f "$stamp" ] && [ -f "$ROOT/dist/index.html" ] && [ "$(cat "$stamp")" = "$settings" ] &&
    [ -z "$(find "$ROOT/web" \( -name node_modules -o -name e2e -o -name test-results \) -prune \
      -o -type f -newer "$stamp" -print -quit)" ]; then
    note "página: sem mudanças"
    return
  fi
  step "Construindo a página (vite build)"
  (cd "$ROOT/web" && npm run --silent build)
  printf '%s' "$settings" >"$stamp"
}

# Configures and builds the native parts in the given folder. The server origin and the asset
# host feed both the page and the shell, so they are handed to CMake on every run.
build_native() {
  local dir="$1"
  shift
  local settings=(-DVARNEL_SERVER_ORIGIN="${VARNEL_SERVER_ORIGIN:-http://127.0.0.1:8080}"
    -DVARNEL_ASSET_HOST="${VARNEL_ASSET_HOST:-varnelbpms.localhost}")
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    step "Configurando a compilação nativa em ${dir#"$ROOT"/}"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" "$@"
  else
    cmake -S "$ROOT" -B "$dir" "${settings[@]}" "$@" >/dev/null
  fi
  step "Compilando o shell e as ferramentas (${dir#"$ROOT"/})"
  cmake --build "$dir" -j "$JOBS"
}
