# The button and command pictures are taken from the Tango icon theme (Debian package
# tango-icon-theme, public domain) when the build is configured, and compiled into the program
# through a generated resource file. Each entry is "<resource name>=<file under the theme's
# 32x32 folder>". LICENSES.md beside this file records where each picture comes from.
set(ZELVO_ICON_THEME_DIR "/usr/share/icons/Tango/32x32" CACHE PATH
    "Folder of the 32x32 Tango icons the program's pictures are taken from")

set(_zelvo_pictures
    # Command buttons, one per kind (ENOVO is kept although no kind uses it).
    "botoes/EALTERAR2=apps/accessories-text-editor.png"
    "botoes/EANTERIOR2=actions/go-previous.png"
    "botoes/EATUALIZAR2=actions/view-refresh.png"
    "botoes/ECALCULADORA2=apps/accessories-calculator.png"
    "botoes/ECALC_FITA2=mimetypes/x-office-spreadsheet.png"
    "botoes/ECANCELAR2=actions/process-stop.png"
    "botoes/ECD2=devices/media-optical.png"
    "botoes/ECONFIG_IMPRESSORA2=devices/printer.png"
    "botoes/ECONFIRMA2=actions/go-jump.png"
    "botoes/EEXCLUIR2=actions/edit-delete.png"
    "botoes/EFECHAR2=actions/system-log-out.png"
    "botoes/EGRAFICO2=apps/utilities-system-monitor.png"
    "botoes/EGRAVAR2=actions/document-save.png"
    "botoes/EIMPRIMIR2=actions/document-print.png"
    "botoes/EINCLUIR2=actions/list-add.png"
    "botoes/ENOVO=actions/document-new.png"
    "botoes/ENOVO2=actions/document-new.png"
    "botoes/EPESQUISAR2=actions/edit-find.png"
    "botoes/EPESQUISARN=actions/system-search.png"
    "botoes/EPREVIEW2=actions/document-print-preview.png"
    "botoes/EPRIMEIRO2=actions/go-first.png"
    "botoes/EPROXIMO2=actions/go-next.png"
    "botoes/ESAIR2=actions/system-shutdown.png"
    "botoes/EULTIMO2=actions/go-last.png"
    "botoes/EVISUALIZA2=mimetypes/x-office-document.png"
    "botoes/EVOLTAR2=actions/edit-undo.png"
    # The program's own icon: two arrows going round, as the records do.
    "aplicacao/ZELVO=actions/view-refresh.png"
    # Main window commands.
    "comandos/CONEXAO=places/network-server.png"
    "comandos/IMPORTACAO=actions/go-down.png"
    "comandos/EXPORTACAO=actions/go-up.png"
    "comandos/RELATORIO=mimetypes/x-office-document.png"
    "comandos/CONFIGURACOES=categories/preferences-system.png"
    "comandos/SITUACAO=apps/utilities-system-monitor.png"
    "comandos/FECHAR=actions/system-log-out.png"
    "comandos/DADOSALTERADOS=mimetypes/x-office-spreadsheet.png")

set(_zelvo_qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(entry IN LISTS _zelvo_pictures)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 alias)
    list(GET parts 1 file)
    set(path "${ZELVO_ICON_THEME_DIR}/${file}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Picture ${alias} needs ${path}, which is missing: install the Debian "
            "package tango-icon-theme (bash tools/install-packages) or set ZELVO_ICON_THEME_DIR.")
    endif()
    string(APPEND _zelvo_qrc "  <file alias=\"${alias}.png\">${path}</file>\n")
endforeach()
string(APPEND _zelvo_qrc "</qresource>\n</RCC>\n")

set(ZELVO_PICTURES_QRC "${CMAKE_CURRENT_BINARY_DIR}/zelvo_pictures.qrc")
file(CONFIGURE OUTPUT "${ZELVO_PICTURES_QRC}" CONTENT "${_zelvo_qrc}" @ONLY)
