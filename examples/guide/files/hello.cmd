@echo off
rem The "program" of the guide's examples: greets, and shows a document it is given.
echo Hello from the Velt user's guide.
if not "%~1"=="" type %1
pause
