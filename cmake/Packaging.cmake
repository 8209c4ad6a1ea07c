# The Debian package: cpack -G DEB in the build folder.
