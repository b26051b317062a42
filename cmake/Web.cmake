# The wasm build (emcmake cmake): Debian's header-only libraries are used from
# /usr/include through a folder of links, so that the host's C library headers
# never shadow the wasm ones; find_package and pkg-config find them there.
set(RR_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${RR_WEB_INCLUDE})
foreach(dir glm nlohmann stb CLI)
  if(NOT EXISTS ${RR_WEB_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${RR_WEB_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${RR_WEB_INCLUDE}/tiny_gltf.h)
  file(CREATE_LINK /usr/include/tiny_gltf.h ${RR_WEB_INCLUDE}/tiny_gltf.h SYMBOLIC)
endif()
set(TINYGLTF_INCLUDE_DIR ${RR_WEB_INCLUDE} CACHE PATH "tiny_gltf.h for the wasm build" FORCE)

function(rr_web_package name target includes)
  string(TOLOWER ${name} lower)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${includes}\")\n"
    "endif()\n"
    "set(${name}_FOUND TRUE)\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake
    "set(PACKAGE_VERSION 99)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()
rr_web_package(glm glm::glm ${RR_WEB_INCLUDE})
rr_web_package(nlohmann_json nlohmann_json::nlohmann_json ${RR_WEB_INCLUDE})
rr_web_package(CLI11 CLI11::CLI11 ${RR_WEB_INCLUDE})

file(WRITE ${CMAKE_BINARY_DIR}/web-pkgconfig/stb.pc
  "Name: stb\nDescription: stb headers\nVersion: 0.0\nCflags: -I${RR_WEB_INCLUDE}/stb\nLibs:\n")
set(ENV{PKG_CONFIG_PATH} ${CMAKE_BINARY_DIR}/web-pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_BINARY_DIR}/web-pkgconfig)
