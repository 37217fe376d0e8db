@echo off
rem The "program" of the full example: shows the file it was started with.
title Velt Demo
echo Velt Demo 2.1
if "%~1"=="" (
  echo Started without a document.
) else (
  echo Opening %1:
  type %1
)
pause
