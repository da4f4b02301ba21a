# Run by CPack after the packages are built (CPACK_POST_BUILD_SCRIPTS):
# what CPack's Debian generator cannot express is done on the unpacked
# package, which dpkg-deb then builds again.
#
# libvexa4: CPack writes postinst and postrm scripts that call ldconfig into
# every package holding a shared library; the package ships a triggers file
# instead (activate-noawait ldconfig), which dpkg acts on once per run, so
# those scripts go. It is also co-installable for several architectures
# (Multi-Arch: same), which CPack cannot declare.
#
# vexa: the spool directory, /var/spool/vexa, root:root mode 1777 like /tmp:
# every user delivers records there, each record owned by its sender and
# kept from the others by its mode and the sticky bit. It lies outside the
# install prefix, so no install rule can place it.

function(unpack deb tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
endfunction()

function(repack tree deb)
  execute_process(
    COMMAND dpkg-deb --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} -b ${tree} ${deb}
    OUTPUT_QUIET RESULT_VARIABLE status)
  file(REMOVE_RECURSE ${tree})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  set(tree ${deb}.tree)
  if(name MATCHES "^libvexa4_")
    unpack(${deb} ${tree})
    if(NOT EXISTS ${tree}/DEBIAN/triggers OR NOT EXISTS ${tree}/DEBIAN/symbols)
      message(FATAL_ERROR "${name} has no ldconfig trigger or no symbols file")
    endif()
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX MATCH "Architecture: [^\n]+\n" arch_line "${control}")
    string(REPLACE "${arch_line}" "${arch_line}Multi-Arch: same\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    repack(${tree} ${deb})
  elseif(name MATCHES "^vexa_")
    unpack(${deb} ${tree})
    file(MAKE_DIRECTORY ${tree}/var/spool/vexa)
    execute_process(COMMAND chmod 0755 ${tree}/var ${tree}/var/spool)
    execute_process(COMMAND chmod 1777 ${tree}/var/spool/vexa RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot set the mode of the spool directory in ${name}")
    endif()
    repack(${tree} ${deb})
  endif()
endforeach()
