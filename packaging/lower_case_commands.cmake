# Install step: the programs' commands in lower case, as Linux commands are (the build tree keeps
# the product's names). VS_INSTALL_BINDIR is set by the install rule that runs this script.
foreach(name Vistrel Quorvel)
    string(TOLOWER ${name} command)
    set(from "${CMAKE_INSTALL_PREFIX}/${VS_INSTALL_BINDIR}/${name}")
    set(to "${CMAKE_INSTALL_PREFIX}/${VS_INSTALL_BINDIR}/${command}")
    file(RENAME "$ENV{DESTDIR}${from}" "$ENV{DESTDIR}${to}")
    # (The manifest names what was installed, for whoever removes it again.)
    list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${from}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${to}")
endforeach()
