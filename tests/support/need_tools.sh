# Sourced by the test scripts that need programs tools/deps.sh installs (Xvfb, xdotool, jwm...).
# need_tools TOOL...: when one is missing where the test runs, the script ends with status 77
# (ctest: skipped) and one line naming it, the same line in every such test.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "SKIPPED: $tool is missing (tools/deps.sh installs it)"
      exit 77
    }
  done
}
