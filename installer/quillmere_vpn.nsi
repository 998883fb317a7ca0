; The QuillmereVPN installer: installs the client for the whole machine into
; Program Files\QuillmereVPN, with a Start-menu shortcut, an entry in Apps & features and an
; uninstaller. It installs the client only; the QuillmereVPN service that runs the tunnel comes
; with its own installer.
;
; Built by the build's windows_installer target (installer/make_installer.cmake), which gives:
;   VERSION       1.2.48          BUILD      54          VERSION_TEXT  1.2.48+54
;   OUTFILE       the installer   STAGE      the product folder to install
;   FILES_NSH     File commands   UNFILES_NSH  Delete and RMDir commands   SIZE_KB  its size
;   ICON          the product's icon
;
; /S installs or uninstalls silently (for deployment). The uninstaller keeps the user's settings
; unless "My settings" is ticked, or /REMOVESETTINGS is given with /S.

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; The same bytes from the same product folder: no file times are kept.
SetDateSave off
CRCCheck on

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "QuillmereVPN"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmereVPN"
!define INSTANCE_MUTEX "Local\QuillmereVPN.Desktop.Instance"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION_TEXT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.${BUILD}"
VIFileVersion "${VERSION}.${BUILD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "QuillmereVPN - Secure VPN Client Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION_TEXT}"
VIAddVersionKey /LANG=1033 "InternalName" "QuillmereVPN-${VERSION}-${BUILD}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""
VIAddVersionKey /LANG=1033 "OriginalFilename" "QuillmereVPN-${VERSION}-${BUILD}.exe"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_FINISH
!define MUI_COMPONENTSPAGE_TEXT_TOP "QuillmereVPN will be removed from this computer. Your settings and favourites are kept unless you tick My settings."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The program must not run while its files are replaced or removed. The mutex is the one the
; program holds for as long as it runs in this session. Silent, a running program ends the run
; with exit code 3 and changes nothing.
!macro WAIT_UNTIL_CLOSED
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "QuillmereVPN is running. Choose Exit in its tray menu, then choose Retry." \
      /SD IDCANCEL IDRETRY qm_retry
    SetErrorLevel 3
    Quit
    qm_retry:
  ${Loop}
!macroend

Function .onInit
  !insertmacro WAIT_UNTIL_CLOSED
FunctionEnd

Section "QuillmereVPN" SecProduct
  SectionIn RO
  ; An earlier install in this folder is removed first (its files, not the user's settings), so
  ; that nothing of an older version stays behind.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIf} ${FileExists} "$1\uninstall.exe"
    ExecWait '"$1\uninstall.exe" /S _?=$1' $2
    Delete "$1\uninstall.exe"
    RMDir "$1"
  ${EndIf}

  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillmere_vpn.exe" "" \
    "$INSTDIR\quillmere_vpn.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION_TEXT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmere_vpn.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.QuillmereVPN" SecUnProduct
  SectionIn RO
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The settings, favourites and recent locations of the Windows account that runs the uninstaller.
Section /o "un.My settings" SecUnSettings
  SetShellVarContext current
  RMDir /r "$APPDATA\${PRODUCT}"
SectionEnd

; Runs after the sections are known: /REMOVESETTINGS ticks My settings.
Function un.onInit
  !insertmacro WAIT_UNTIL_CLOSED
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd
