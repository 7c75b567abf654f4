; SPDX-License-Identifier: GPL-3.0-or-later
; The setup program of the Windows build: a 64-bit installer (NSIS 3, Unicode) that puts
; tirsolet.exe into the program files, adds a Start-menu entry and the uninstall entry of the
; system's list of programs. Its uninstaller removes those and the "Tirsolet" value of the user's
; Run key (start at logon); recordings, saved or in progress, are the user's and stay.
;
;   makensis -DEXE=path\to\tirsolet.exe -DVERSION=1.1 -DOUTFILE=setup.exe tirsolet.nsi
;
; Silent: setup.exe /S [/D=C:\folder], and uninstall.exe /S.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef EXE | VERSION | OUTFILE
  !error "EXE, VERSION and OUTFILE must be given with -D"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tirsolet"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"

Name "Tirsolet"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tirsolet"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Tirsolet"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de Tirsolet"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "GPL-3.0-or-later"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tirsolet"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=tirsolet.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Tirsolet.lnk" "$INSTDIR\tirsolet.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tirsolet"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tirsolet.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  ; Start at logon goes with the program; the user's recordings stay where they are.
  DeleteRegValue HKCU "${RUN_KEY}" "Tirsolet"
  DeleteRegValue HKCU "${APPROVED_KEY}" "Tirsolet"
  Delete "$SMPROGRAMS\Tirsolet.lnk"
  Delete "$INSTDIR\tirsolet.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
