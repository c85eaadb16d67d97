# Where the program and its S3 module go, installed and in the build tree. The program finds the
# module by a path relative to its own directory, computed here from the install directories
# (Debian's /usr prefix gives a multiarch LIBDIR); the build tree is laid out the same way, so
# one lookup serves the installed program and the one in the build tree.
include(GNUInstallDirs)

# A private directory: the module is the program's own, not a library for others to link.
set(MIRELO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/mirelo)
file(RELATIVE_PATH MIRELO_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/mirelo)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
cmake_path(ABSOLUTE_PATH MIRELO_MODULE_DIR_FROM_BIN BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
           NORMALIZE OUTPUT_VARIABLE MIRELO_MODULE_BUILD_DIR)

# The module as the loader names it, relative to the running executable's directory.
set(MIRELO_S3_MODULE "${MIRELO_MODULE_DIR_FROM_BIN}/$<TARGET_FILE_NAME:mirelo-s3>")
