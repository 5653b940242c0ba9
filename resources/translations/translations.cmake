# The interface catalogues: the .ts files here (the program's de and fr, the
# toolkit's de, es, fr and it; scripts/update_translations.sh keeps them
# current) are made into .qm files at build time and embedded as
# ":/translations/<name>.qm". Sets HALVERN_TRANSLATIONS_RCC to the generated
# resource source.
find_package(Qt5LinguistTools REQUIRED)

file(GLOB HALVERN_TS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.ts)
set(HALVERN_QM_DIR ${CMAKE_BINARY_DIR}/resources/translations)
set_source_files_properties(${HALVERN_TS} PROPERTIES OUTPUT_LOCATION ${HALVERN_QM_DIR})
qt5_add_translation(HALVERN_QM ${HALVERN_TS})

set(HALVERN_QM_ENTRIES "")
foreach(qm IN LISTS HALVERN_QM)
  get_filename_component(qm_name ${qm} NAME)
  string(APPEND HALVERN_QM_ENTRIES "    <file alias=\"translations/${qm_name}\">${qm}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/resources/translations.qrc CONTENT [[<!DOCTYPE RCC>
<RCC version="1.0">
  <qresource prefix="/">
${HALVERN_QM_ENTRIES}  </qresource>
</RCC>
]])
qt5_add_resources(HALVERN_TRANSLATIONS_RCC ${CMAKE_BINARY_DIR}/resources/translations.qrc)
