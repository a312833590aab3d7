# Runs at install time, from the install script: writes a menu entry whose Exec line starts the
# launcher under the prefix being installed to.

# One argument of an Exec line, quoted as desktop entries require. The quoting rules apply inside the
# string rules, so a literal backslash takes four and the characters the quoting reserves take two.
function(kelvane_quote_exec_argument argument out)
    string(REPLACE "\\" "\\\\\\\\" quoted "${argument}")
    foreach(reserved "\"" "`" "$")
        string(REPLACE "${reserved}" "\\\\${reserved}" quoted "${quoted}")
    endforeach()
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

function(kelvane_install_desktop_entry template work_dir launcher destination)
    cmake_path(ABSOLUTE_PATH launcher BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    kelvane_quote_exec_argument("${launcher}" KELVANE_EXEC)
    cmake_path(GET template STEM LAST_ONLY entry)
    configure_file("${template}" "${work_dir}/${entry}" @ONLY)
    file(INSTALL "${work_dir}/${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}")
    # So that install_manifest.txt, which uninstalling goes by, lists the entry too.
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
