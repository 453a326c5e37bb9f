# varnel_embed_assets(<target> DIST <dir>)
#   STATIC library <target> defining assets::embedded_table() from the files of <dir>.
# varnel_embed_blob(<target> SYMBOL <name> INPUT <file>)
#   STATIC library <target> defining assets::blobs::<name>, the raw bytes of <file>.
#
# The generator runs on every build; it rewrites its output only when the inputs changed, so an
# unchanged folder costs one read of its files and nothing recompiles.
include_guard(GLOBAL)

function(_varnel_embedded_library target source)
  add_library(${target} STATIC "${source}")
  add_dependencies(${target} ${target}_generate)
  target_link_libraries(${target} PUBLIC varnel_assets)
  if(COMMAND varnel_warnings)
    varnel_warnings(${target})
  endif()
  # The data literals are far longer than the minimum length the standard promises.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wno-overlength-strings)
  endif()
endfunction()

function(varnel_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIST" "")
  if(NOT ARG_DIST)
    message(FATAL_ERROR "varnel_embed_assets(${target}): DIST <dir> is required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_DIST BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE dist)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  add_custom_target(${target}_generate
    COMMAND embed-assets "${dist}" "${source}"
    BYPRODUCTS "${source}"
    COMMENT "Embedding ${dist}"
    VERBATIM)
  _varnel_embedded_library(${target} "${source}")
endfunction()

function(varnel_embed_blob target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYMBOL;INPUT" "")
  if(NOT ARG_SYMBOL OR NOT ARG_INPUT)
    message(FATAL_ERROR "varnel_embed_blob(${target}): SYMBOL <name> and INPUT <file> are required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE input)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_blob.cpp")
  add_custom_target(${target}_generate
    COMMAND embed-assets --blob "${ARG_SYMBOL}" "${input}" "${source}"
    BYPRODUCTS "${source}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  _varnel_embedded_library(${target} "${source}")
endfunction()
