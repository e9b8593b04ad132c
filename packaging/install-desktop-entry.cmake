# Run by `cmake --install` and CPack: writes the desktop entry with the
# launcher's path under the prefix chosen at install time, and installs it.
# Expects QUORIN_DESKTOP_TEMPLATE and QUORIN_DESKTOP_WORK to be set.
set(launcher "${CMAKE_INSTALL_PREFIX}/bin/quorin")
# One quoted Exec argument: \ " ` $ escaped for the argument, every
# backslash doubled again for the key file, and % doubled.
string(REPLACE "\\" "\\\\\\\\" quoted "${launcher}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(QUORIN_LAUNCHER_EXEC "\"${quoted}\"")
configure_file("${QUORIN_DESKTOP_TEMPLATE}"
  "${QUORIN_DESKTOP_WORK}/app.quorin.razod.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications"
  TYPE FILE FILES "${QUORIN_DESKTOP_WORK}/app.quorin.razod.desktop")
