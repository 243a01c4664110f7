find_program(FLATC_EXECUTABLE flatc REQUIRED)

# quillamore_flatbuffers_schema(TARGET SCHEMA [TEXT_SYMBOL])
# Generates SCHEMA's C++ header (with the object API) into the target's build folder and, with
# TEXT_SYMBOL, a source that carries the schema text as `extern const char TEXT_SYMBOL[]`, for
# parsers that read JSON through it.
function(quillamore_flatbuffers_schema target schema)
  set(text_symbol ${ARGN})
  get_filename_component(name ${schema} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${out}/${name}_generated.h
    # Service schemas name their fields as the services' JSON members do, in camel case, which
    # flatc would warn about field by field.
    COMMAND ${FLATC_EXECUTABLE} --cpp --gen-object-api --scoped-enums --no-warnings -o ${out}
            ${schema}
    DEPENDS ${schema}
    COMMENT "flatc ${name}.fbs")
  target_sources(${target} PRIVATE ${out}/${name}_generated.h)
  target_include_directories(${target} PRIVATE ${out})
  if(text_symbol)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema})
    file(READ ${schema} SCHEMA_TEXT)
    set(SCHEMA_SYMBOL ${text_symbol})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/schema_text.cpp.in ${out}/${name}_text.cpp @ONLY)
    target_sources(${target} PRIVATE ${out}/${name}_text.cpp)
  endif()
endfunction()
