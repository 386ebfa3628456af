# Install step: the programs' commands in lower case, as Linux commands are (the build tree keeps
# the product's names). VS_INSTALL_BINDIR is set by the install rule that runs this script.
if(IS_ABSOLUTE "${VS_INSTALL_BINDIR}")
    set(bin "${VS_INSTALL_BINDIR}")
else()
    set(bin "${CMAKE_INSTALL_PREFIX}/${VS_INSTALL_BINDIR}")
endif()
foreach(name Vistrel Quorvel)
    string(TOLOWER ${name} command)
    file(RENAME "$ENV{DESTDIR}${bin}/${name}" "$ENV{DESTDIR}${bin}/${command}")
    # (The manifest names what was installed, for whoever removes it again.)
    list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${bin}/${name}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin}/${command}")
endforeach()
