#!/usr/bin/env bash
# Checks that the folders below the windows never reach Widgets: no file there
# includes a Qt Widgets header or a header of a window folder, and no folder's
# CMakeLists.txt links Qt6::Widgets. Exits non-zero and names each offence.
#   scripts/check-no-widgets.sh QTWIDGETS_INCLUDE_DIR
# The include folder is Qt's QtWidgets folder (every Widgets header is a file
# there); CMake passes it.
set -euo pipefail
cd "$(dirname "$0")/.."
widgets_dir=${1:?usage: check-no-widgets.sh QTWIDGETS_INCLUDE_DIR}
[ -d "$widgets_dir" ] || { echo "no such folder: $widgets_dir"; exit 2; }

# The floors without Widgets, and the folders of windows they may not include.
lower=(src/core src/platform src/store src/protocol src/transport src/attachfiles src/mail)
windows=(ui widgets attach compose claim app)

bad=0
for dir in "${lower[@]}"; do
  if grep -q 'Qt6::Widgets' "$dir/CMakeLists.txt"; then
    echo "$dir/CMakeLists.txt links Qt6::Widgets"
    bad=$((bad + 1))
  fi
  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
      name=${header#QtWidgets/}
      top=${header%%/*}
      if [ "$header" != "$name" ] || { [[ $name != */* ]] && [ -e "$widgets_dir/$name" ]; }; then
        echo "$file includes the Widgets header $header"
        bad=$((bad + 1))
      elif [[ $header == */* ]] && printf '%s\n' "${windows[@]}" | grep -qx -- "$top"; then
        echo "$file includes the window header $header"
        bad=$((bad + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done
if [ "$bad" -ne 0 ]; then
  echo "$bad includes or links of Widgets below the windows"
  exit 1
fi
echo "no Widgets below the windows: ${lower[*]}"
