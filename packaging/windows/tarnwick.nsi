; The Windows installer, made by scripts/pack-windows.sh with NSIS on Linux:
;   makensis -DVERSION=1.0 -DVERSION4=1.0.0.0 -DSTAGE=DIR -DICON=FILE -DOUTFILE=FILE
;            [-DSIGN_TOOL=SCRIPT] tarnwick.nsi
; STAGE holds the programs and README.txt as the zip has them. SIGN_TOOL, when given, is run
; on the installer and on the uninstaller it carries, with the file's path.
;
; For the current user by default (no administrator: %LOCALAPPDATA%\Programs\Tarnwick and
; HKCU); for all users (Program Files and HKLM) when run elevated, and then the first page
; lets one choose. /S installs silently, /CurrentUser and /AllUsers choose the mode, /D=DIR
; the folder. Tarnwick joins "Open with" of its types and takes no type's default away from
; its program. The uninstaller takes the mode of the install it belongs to and removes what
; this made, and the working files the programs may have left in their folder; the user's
; settings (HKCU\Software\Tarnwick) only when asked to (the box on its page, or
; /RemoveSettings).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define NAME "Tarnwick"
!define PUBLISHER "The Tarnwick developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
!define SETTINGS_KEY "Software\Tarnwick"
!define APP_KEY "Software\Classes\Applications\tarnwick.exe"
!define VIDEO_PROGID "Tarnwick.Video"
!define SUBTITLE_PROGID "Tarnwick.Subtitle"

Name "${NAME}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
Icon "${ICON}"
UninstallIcon "${ICON}"
ManifestDPIAware true
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!ifdef SIGN_TOOL
!finalize '"${SIGN_TOOL}" "%1"'
!uninstfinalize '"${SIGN_TOOL}" "%1"'
!endif

; MultiUser's "Highest" logic picks all users for an elevated run and the current user
; otherwise; the program itself asks for no elevation (the RequestExecutionLevel after the
; include wins), so a plain double click installs for the user without a prompt.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
!define MULTIUSER_USE_PROGRAMFILES64
; A later install, or the uninstaller, finds the folder of the earlier one.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
RequestExecutionLevel user
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarnwick.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "${NAME} will be removed from $INSTDIR. Your settings (the folders it opened last, the window's place) stay unless you tick them below."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The types "Open with" offers Tarnwick for: one value named after the ProgID under the
; type's OpenWithProgids, and the type among the application's SupportedTypes. The
; subtitle kinds are those the window takes (scripts/test-installer.sh compares).
!macro Types Do
  !insertmacro ${Do} rm ${VIDEO_PROGID}
  !insertmacro ${Do} rmvb ${VIDEO_PROGID}
  !insertmacro ${Do} srt ${SUBTITLE_PROGID}
  !insertmacro ${Do} ssa ${SUBTITLE_PROGID}
  !insertmacro ${Do} ass ${SUBTITLE_PROGID}
  !insertmacro ${Do} sub ${SUBTITLE_PROGID}
  !insertmacro ${Do} idx ${SUBTITLE_PROGID}
  !insertmacro ${Do} smi ${SUBTITLE_PROGID}
  !insertmacro ${Do} sami ${SUBTITLE_PROGID}
  !insertmacro ${Do} vtt ${SUBTITLE_PROGID}
  !insertmacro ${Do} txt ${SUBTITLE_PROGID}
!macroend

!macro OfferType Extension ProgId
  WriteRegNone SHCTX "Software\Classes\.${Extension}\OpenWithProgids" "${ProgId}"
  WriteRegStr SHCTX "${APP_KEY}\SupportedTypes" ".${Extension}" ""
!macroend

; The type's keys stay when they hold anything else: another program's default, its own
; "Open with" entry.
!macro WithdrawType Extension ProgId
  DeleteRegValue SHCTX "Software\Classes\.${Extension}\OpenWithProgids" "${ProgId}"
  Push "Software\Classes\.${Extension}\OpenWithProgids"
  Call un.DeleteKeyIfEmpty
  Push "Software\Classes\.${Extension}"
  Call un.DeleteKeyIfEmpty
!macroend

; Deletes the key on the stack when it has neither values (a default one included) nor
; subkeys: DeleteRegKey /ifempty looks at subkeys only.
Function un.DeleteKeyIfEmpty
  Exch $0
  Push $1
  Push $2
  Push $3
  ; The default value has the empty name, which EnumRegValue also gives for "no more":
  ; ReadRegStr tells them apart by the error flag.
  EnumRegValue $1 SHCTX $0 0
  EnumRegKey $2 SHCTX $0 0
  ClearErrors
  ReadRegStr $3 SHCTX $0 ""
  ${If} $1 == ""
  ${AndIf} $2 == ""
  ${AndIf} ${Errors}
    DeleteRegKey /ifempty SHCTX $0
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; A verb that hands every chosen file to one window ("Player": any number of items at once).
!macro OpenVerb Key
  WriteRegStr SHCTX "${Key}\shell\open" "MultiSelectModel" "Player"
  WriteRegStr SHCTX "${Key}\shell\open\command" "" '"$INSTDIR\tarnwick.exe" "%1"'
  WriteRegStr SHCTX "${Key}\DefaultIcon" "" "$INSTDIR\tarnwick.exe,0"
!macroend

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Section "Tarnwick"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\tarnwick.exe"
  File "${STAGE}\tarnwick-cli.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\tarnwick.exe" "" "$INSTDIR\tarnwick.exe" 0 \
      SW_SHOWNORMAL "" "Attach subtitles to RealMedia videos"

  WriteRegStr SHCTX "${APP_KEY}" "FriendlyAppName" "${NAME}"
  !insertmacro OpenVerb "${APP_KEY}"
  WriteRegStr SHCTX "Software\Classes\${VIDEO_PROGID}" "" "RealMedia video"
  !insertmacro OpenVerb "Software\Classes\${VIDEO_PROGID}"
  WriteRegStr SHCTX "Software\Classes\${SUBTITLE_PROGID}" "" "Subtitle file"
  !insertmacro OpenVerb "Software\Classes\${SUBTITLE_PROGID}"
  !insertmacro Types OfferType

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarnwick.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Explorer reads the types again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "un.Tarnwick"
  SectionIn RO
  Delete "$SMPROGRAMS\${NAME}.lnk"

  !insertmacro Types WithdrawType
  DeleteRegKey SHCTX "${APP_KEY}"
  DeleteRegKey SHCTX "Software\Classes\${VIDEO_PROGID}"
  DeleteRegKey SHCTX "Software\Classes\${SUBTITLE_PROGID}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  Delete "$INSTDIR\tarnwick.exe"
  Delete "$INSTDIR\tarnwick-cli.exe"
  Delete "$INSTDIR\README.txt"
  ; Working files of runs that ended without removing them: "packed.tmp-XXXXXX" and
  ; "extracted.tmp-XXXXXX", and the hidden ".NAME.tmp-XXXXXX" of an output written here.
  Delete "$INSTDIR\packed.tmp-??????"
  Delete "$INSTDIR\extracted.tmp-??????"
  Delete "$INSTDIR\.*.tmp-??????"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: whatever the user put in the folder (a player, videos) keeps it.
  RMDir "$INSTDIR"
  ; The per-user programs folder, when this made it for its own folder and nothing else is
  ; there.
  ${If} $INSTDIR == "$LOCALAPPDATA\Programs\${NAME}"
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "un.Remove my settings" UnSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

Function un.onInit
  ; The mode is the install's: the side of the registry whose entry names this folder, so
  ; that who starts the uninstaller, and how, doesn't matter.
  UserInfo::GetAccountType
  Pop $MultiUser.Privileges
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Call un.MultiUser.InstallMode.CurrentUser
  ${ElseIf} $1 == $INSTDIR
    ; Only an administrator can remove an install for all users: started without elevation
    ; (from Settings > Apps), the uninstaller starts itself again elevated, which asks for
    ; consent.
    ${If} $MultiUser.Privileges != "Admin"
      ${un.GetParameters} $0
      ExecShell "runas" "$INSTDIR\uninstall.exe" "$0"
      Quit
    ${EndIf}
    Call un.MultiUser.InstallMode.AllUsers
  ${Else}
    !insertmacro MULTIUSER_UNINIT
  ${EndIf}
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/RemoveSettings" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSettings}
  ${EndIf}
FunctionEnd
