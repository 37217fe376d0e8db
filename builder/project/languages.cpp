// The installer's language tables (see languages.h): the role of every
// string number, the built-in English, German and French texts, the
// placeholder check, and the language file written for a table.
#include "project/languages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace veltpack {

namespace {

using K = ArgumentKind;
// The choice between these two decides what is checked: CheckPlaceholders passes a Shown string
// without reading it, and looks for printf conversions only in a Formatted one. A string that goes
// through the installer's formatter must therefore be marked kFormatted, even when it has no
// arguments.
constexpr StringUse kShown = StringUse::Shown;
constexpr StringUse kFormatted = StringUse::Formatted;

// One row per string number. Formatted strings are handed to a printf-style
// formatter by the installer: the status lines with nothing to fill in, the
// others with the arguments listed, in that order.
const std::vector<StringRole>& Roles() {
    // RoleOfString finds a row by its position, not by the number written in it, so the rows must
    // stay in order without gaps, one for each string number. The list of arguments sets the kinds
    // and the order CheckPlaceholders demands; a closing `true` lets the text be empty or missing.
    // LanguageFileText writes the description into a one-line TOML comment, so it must not hold a
    // line break. The list is built at the first call and kept until the program ends.
    static const std::vector<StringRole> roles = {
        {0, "title on the background window", kShown, {}},
        {1, "welcome message (a Yes/No question)", kShown, {}},
        {2, "caption of the question whether to install again", kShown, {}},
        {3, "text of that question (no version comparison); the folder and string 7 follow", kShown, {}},
        {4, "the same when the same version is installed", kShown, {}},
        {5, "the same when an older version is installed", kShown, {}},
        {6, "the same when a newer version is installed", kShown, {}},
        {7, "closing sentence of the question whether to install again", kShown, {}},
        {8, "status line when the progress window opens", kFormatted, {}},
        {9, "the product is installed and may not be installed again", kShown, {}},
        {10, "uninstaller's message when items could not be removed", kFormatted,
         {{K::Text, "the list of problems"}}},
        {11, "prompt of the folder dialog and title of the folder browser", kShown, {}},
        {12, "the product this one extends is not installed", kFormatted,
         {{K::Text, "that product's name"}}},
        {13, "message of a damaged installer (a built-in text is used when empty)", kFormatted,
         {{K::Number, "the error code"}}, true},
        {14, "the folder is not valid; the folder follows on the next line", kShown, {}},
        {15, "uninstallation finished (goes with string 34)", kShown, {}},
        {16, "the drive does not exist", kFormatted, {{K::Character, "the drive letter"}}},
        {17, "a drive's root folder may not be chosen", kShown, {}},
        {18, "the program files folder itself may not be chosen", kFormatted,
         {{K::Text, "the program files folder"}}},
        {19, "not enough free space (a Yes/No question: Yes installs anyway)", kFormatted,
         {{K::Text, "the space needed"}, {K::Character, "the drive letter"},
          {K::Text, "the free space"}}},
        {20, "caption of questions and warnings, in installer and uninstaller", kShown, {}},
        {21, "caption of error messages (\"Error\" when empty)", kShown, {}, true},
        {22, "confirmation of an existing folder (a Yes/No question)", kFormatted,
         {{K::Text, "the folder"}}},
        {23, "confirmation of a folder that will be created (a Yes/No question)", kFormatted,
         {{K::Text, "the folder"}}},
        {24, "caption of those confirmations and title of the folder dialog", kShown, {}},
        {25, "a folder could not be created; the folder follows", kShown, {}},
        {26, "prompt for the next volume file; <volume> stands for the volume files' base name",
         kFormatted,
         {{K::Number, "the disk number"}, {K::Character, "the drive letter"}}},
        {27, "caption of that prompt", kShown, {}},
        {28, "question whether to cancel the installation", kShown, {}},
        {29, "status line while the files are unpacked", kFormatted, {}},
        {30, "first line of a repeated volume prompt", kShown, {}},
        {31, "a file could not be written; the file follows", kShown, {}},
        {32, "status line after the files are placed", kFormatted, {}},
        {33, "name of the uninstaller's shortcut", kShown, {}},
        {34, "uninstallation finished (goes with string 15)", kShown, {}},
        {35, "caption of the uninstaller's question about a shared file", kShown, {}},
        {36, "status line at the end of the installation", kFormatted, {}},
        {37, "question whether to restart Windows now", kShown, {}},
        {38, "name of a shortcut that has none", kFormatted, {{K::Text, "the target's file name"}}},
        {39, "text of the progress window while installing", kShown, {}},
        {40, "installation finished with problems: question whether to show the log", kFormatted,
         {{K::Text, "the log file"}}},
        {41, "caption of that question", kShown, {}},
        {42, "installation finished without problems", kShown, {}},
        {43, "caption of that message; also the log's last line", kShown, {}},
        {44, "title of the license page", kShown, {}},
        {45, "button that accepts the license", kShown, {}},
        {46, "button that declines the license", kShown, {}},
        {47, "text above the license", kShown, {}},
        {48, "OK button", kShown, {}},
        {49, "Cancel button", kShown, {}},
        {50, "title of the readme page", kShown, {}},
        {51, "text above the readme", kShown, {}},
        {52, "Browse button of the folder dialog", kShown, {}},
        {53, "uninstaller's question whether to remove the product", kShown, {}},
        {54, "title of the progress window while installing; also a status line", kFormatted, {}},
        {55, "title of the progress window while uninstalling; caption of string 53", kShown, {}},
        {56, "uninstaller's question before it removes a font", kFormatted,
         {{K::Text, "the font's name"}}},
        {57, "caption of that question", kShown, {}},
        {58, "uninstaller: a file could not be removed; the file follows", kShown, {}},
        {59, "uninstaller's question before it removes a shared file", kFormatted,
         {{K::Text, "the file"}}},
        {60, "not used", kShown, {}, true},
        {61, "the installation does not run on this version of Windows", kFormatted,
         {{K::Text, "the name of Windows"}}},
        {62, "status line while the installation data are checked", kFormatted, {}},
        {63, "license page of this language, shown before the project's own pages", kShown, {}, true},
        {64, "readme page of this language, shown before the project's own pages", kShown, {}, true},
        {65, "caption of the welcome message", kShown, {}},
        {66, "network folders are not allowed", kShown, {}},
        {67, "uninstaller's status line while fonts are removed", kFormatted, {}},
        {68, "uninstaller's status line while shortcuts and shared files are removed", kFormatted, {}},
        {69, "uninstaller's status line while registry entries are removed", kFormatted, {}},
        {70, "uninstaller's status line while file associations are restored", kFormatted, {}},
        {71, "text of the progress window while uninstalling", kShown, {}},
        {72, "the installed version is older than an upgrade needs (OK/Cancel)", kShown, {}},
        {73, "the folder cannot be written to", kFormatted, {{K::Text, "the folder"}}},
        {74, "uninstaller's question whether to restart Windows now", kShown, {}},
        {75, "title of the password dialog", kShown, {}},
        {76, "prompt of the password dialog", kShown, {}},
        {77, "administrator rights are required", kShown, {}},
        {78, "administrator rights are recommended (OK/Cancel)", kShown, {}},
    };
    return roles;
}

using Texts = std::array<const char*, kStringCount>;

// Line breaks are written "\n" here and stored as CR LF.
const Texts kEnglish = {
    "<product> Setup",
    "Welcome to the installation of <product>.\n\nPlease close all other programs before you "
    "continue.\n\nDo you want to install <product> now?",
    "<product> Is Already Installed",
    "<product> is already installed in this folder:",
    "This version of <product> is already installed in this folder:",
    "An older version of <product> is installed in this folder:",
    "A newer version of <product> is installed in this folder:",
    "Do you want to continue and install this version there?",
    "Preparing the installation...",
    "<product> is already installed on this computer. Please uninstall it before you install it "
    "again.",
    "<product> has been removed, but some items could not be removed:\n\n%s",
    "Choose the folder in which to install <product>:",
    "This product needs %s, which is not installed on this computer. Please install it first.",
    "This installation program is damaged (error code %d). This is usually caused by an "
    "incomplete download. Please obtain a new copy of the installer and try again.",
    "The folder name is not valid. Please enter a full path that begins with a drive letter:",
    "Uninstallation Complete",
    "Drive %c: does not exist. Please choose another folder.",
    "<product> cannot be installed in the root folder of a drive. Please choose a folder.",
    "<product> cannot be installed directly in %s. Please choose a folder inside it.",
    "The installation needs %s on drive %c:, but only %s is free.\n\nDo you want to install "
    "anyway?",
    "<product>",
    "Error",
    "<product> will be installed in the existing folder\n%s\n\nDo you want to continue?",
    "The folder\n%s\ndoes not exist and will be created.\n\nDo you want to continue?",
    "Installation Folder",
    "The folder could not be created:",
    "Please insert the disk with the file <volume>%d.VLT in drive %c:, or copy that file into "
    "the installer's folder, and click OK.",
    "Next Disk",
    "Do you really want to cancel the installation?",
    "Unpacking the files...",
    "The file was not found there, or it is not the right one.",
    "Could not write the file:",
    "Registering components...",
    "Uninstall <product>",
    "<product> has been removed from your computer.",
    "Remove Shared File?",
    "Finishing the installation...",
    "Windows must be restarted to complete the installation of <product>.\n\nDo you want to "
    "restart now?",
    "%s",
    "Please wait while <product> is installed.",
    "The installation of <product> is complete, but there were problems. They are described in "
    "the log file\n%s\n\nDo you want to read it now?",
    "Installation Problems",
    "<product> has been installed successfully.",
    "Installation Complete",
    "License Agreement",
    "I &Agree",
    "I &Decline",
    "Please read the following license agreement. You must accept it to install <product>.",
    "OK",
    "Cancel",
    "Read Me",
    "Please read the following information about <product>.",
    "&Browse...",
    "Do you want to remove <product> and all of its components from your computer?",
    "Installing <product>",
    "Uninstall <product>",
    "Do you want to remove the font %s? Other programs may still use it.",
    "Remove Font?",
    "Could not remove the file:",
    "The shared file\n%s\nis no longer used by any program. Do you want to remove it?\n\nIf you "
    "are not sure, choose No.",
    "",
    "<product> cannot be installed on %s.",
    "Checking the installation files...",
    "",
    "",
    "Welcome",
    "<product> cannot be installed in a network folder. Please choose a folder on a local drive.",
    "Removing fonts...",
    "Removing shortcuts and shared files...",
    "Removing registry entries...",
    "Restoring file associations...",
    "Please wait while <product> is removed from your computer.",
    "The installed version of <product> is older than the version this upgrade needs. The "
    "upgrade may not work as expected.\n\nClick OK to continue anyway, or Cancel to stop.",
    "The folder %s cannot be written to. Please choose another folder.",
    "Windows must be restarted to finish removing <product>.\n\nDo you want to restart now?",
    "Password",
    "This installation is protected by a password. Please enter it:",
    "You need administrator rights to install <product>. Please log on as an administrator and "
    "start the installation again.",
    "It is recommended that you install <product> with administrator rights.\n\nClick OK to "
    "continue anyway, or Cancel to stop.",
};

// The position in the list is the string number, so the rows must follow the same order as
// kEnglish, and the empty rows (60, 63 and 64) must stay to keep later ones in place. A comma lost
// between two rows joins them into one text, moves all later texts up by one and still compiles,
// with a null pointer left at the end. Placeholders must also keep the order of Roles(): string 19
// needs "%s", "%c", "%s", however the sentence is built.
const Texts kGerman = {
    "Installation von <product>",
    "Willkommen bei der Installation von <product>.\n\nBitte schließen Sie alle anderen "
    "Programme, bevor Sie fortfahren.\n\nMöchten Sie <product> jetzt installieren?",
    "<product> ist bereits installiert",
    "<product> ist bereits in diesem Ordner installiert:",
    "Diese Version von <product> ist bereits in diesem Ordner installiert:",
    "In diesem Ordner ist eine ältere Version von <product> installiert:",
    "In diesem Ordner ist eine neuere Version von <product> installiert:",
    "Möchten Sie fortfahren und diese Version dort installieren?",
    "Die Installation wird vorbereitet...",
    "<product> ist auf diesem Computer bereits installiert. Bitte deinstallieren Sie es, bevor "
    "Sie es erneut installieren.",
    "<product> wurde entfernt, aber einige Elemente konnten nicht entfernt werden:\n\n%s",
    "Wählen Sie den Ordner, in dem <product> installiert werden soll:",
    "Dieses Produkt setzt %s voraus, das auf diesem Computer nicht installiert ist. Bitte "
    "installieren Sie es zuerst.",
    "Dieses Installationsprogramm ist beschädigt (Fehlercode %d). Meist ist ein unvollständiger "
    "Download die Ursache. Bitte laden Sie das Installationsprogramm erneut herunter und "
    "versuchen Sie es noch einmal.",
    "Der Ordnername ist ungültig. Bitte geben Sie einen vollständigen Pfad mit "
    "Laufwerksbuchstaben ein:",
    "Deinstallation abgeschlossen",
    "Das Laufwerk %c: ist nicht vorhanden. Bitte wählen Sie einen anderen Ordner.",
    "<product> kann nicht im Stammordner eines Laufwerks installiert werden. Bitte wählen Sie "
    "einen Ordner.",
    "<product> kann nicht direkt in %s installiert werden. Bitte wählen Sie einen Ordner darin.",
    "Die Installation benötigt %s auf Laufwerk %c:, aber nur %s sind frei.\n\nMöchten Sie "
    "trotzdem installieren?",
    "<product>",
    "Fehler",
    "<product> wird in den vorhandenen Ordner\n%s\ninstalliert.\n\nMöchten Sie fortfahren?",
    "Der Ordner\n%s\nist nicht vorhanden und wird angelegt.\n\nMöchten Sie fortfahren?",
    "Installationsordner",
    "Der Ordner konnte nicht angelegt werden:",
    "Bitte legen Sie den Datenträger mit der Datei <volume>%d.VLT in Laufwerk %c: ein oder "
    "kopieren Sie diese Datei in den Ordner des Installationsprogramms, und klicken Sie auf OK.",
    "Nächster Datenträger",
    "Möchten Sie die Installation wirklich abbrechen?",
    "Die Dateien werden entpackt...",
    "Die Datei wurde dort nicht gefunden, oder sie ist nicht die richtige.",
    "Die Datei konnte nicht geschrieben werden:",
    "Komponenten werden registriert...",
    "<product> deinstallieren",
    "<product> wurde von Ihrem Computer entfernt.",
    "Gemeinsam genutzte Datei entfernen?",
    "Die Installation wird abgeschlossen...",
    "Windows muss neu gestartet werden, um die Installation von <product> abzuschließen.\n\n"
    "Möchten Sie jetzt neu starten?",
    "%s",
    "Bitte warten Sie, während <product> installiert wird.",
    "Die Installation von <product> ist abgeschlossen, es sind jedoch Probleme aufgetreten. Sie "
    "sind in der Protokolldatei\n%s\nbeschrieben.\n\nMöchten Sie sie jetzt lesen?",
    "Probleme bei der Installation",
    "<product> wurde erfolgreich installiert.",
    "Installation abgeschlossen",
    "Lizenzvertrag",
    "&Annehmen",
    "A&blehnen",
    "Bitte lesen Sie den folgenden Lizenzvertrag. Sie müssen ihn annehmen, um <product> zu "
    "installieren.",
    "OK",
    "Abbrechen",
    "Liesmich",
    "Bitte lesen Sie die folgenden Informationen zu <product>.",
    "&Durchsuchen...",
    "Möchten Sie <product> und alle zugehörigen Komponenten von Ihrem Computer entfernen?",
    "<product> wird installiert",
    "<product> deinstallieren",
    "Möchten Sie die Schriftart %s entfernen? Andere Programme verwenden sie möglicherweise "
    "noch.",
    "Schriftart entfernen?",
    "Die Datei konnte nicht entfernt werden:",
    "Die gemeinsam genutzte Datei\n%s\nwird von keinem Programm mehr verwendet. Möchten Sie sie "
    "entfernen?\n\nWenn Sie unsicher sind, wählen Sie Nein.",
    "",
    "<product> kann nicht unter %s installiert werden.",
    "Die Installationsdateien werden geprüft...",
    "",
    "",
    "Willkommen",
    "<product> kann nicht in einem Netzwerkordner installiert werden. Bitte wählen Sie einen "
    "Ordner auf einem lokalen Laufwerk.",
    "Schriftarten werden entfernt...",
    "Verknüpfungen und gemeinsam genutzte Dateien werden entfernt...",
    "Registrierungseinträge werden entfernt...",
    "Dateizuordnungen werden wiederhergestellt...",
    "Bitte warten Sie, während <product> entfernt wird.",
    "Die installierte Version von <product> ist älter als die Version, die dieses Update "
    "voraussetzt. Das Update funktioniert möglicherweise nicht wie erwartet.\n\nKlicken Sie auf "
    "OK, um trotzdem fortzufahren, oder auf Abbrechen, um die Installation zu beenden.",
    "In den Ordner %s kann nicht geschrieben werden. Bitte wählen Sie einen anderen Ordner.",
    "Windows muss neu gestartet werden, um das Entfernen von <product> abzuschließen.\n\n"
    "Möchten Sie jetzt neu starten?",
    "Kennwort",
    "Diese Installation ist durch ein Kennwort geschützt. Bitte geben Sie es ein:",
    "Zur Installation von <product> benötigen Sie Administratorrechte. Bitte melden Sie sich als "
    "Administrator an und starten Sie die Installation erneut.",
    "Es wird empfohlen, <product> mit Administratorrechten zu installieren.\n\nKlicken Sie auf "
    "OK, um trotzdem fortzufahren, oder auf Abbrechen, um die Installation zu beenden.",
};

// The same rules of order and placeholders hold as for the other tables. The literals must reach
// the program as UTF-8, because LanguageFileText copies them unchanged into a file that is read as
// UTF-8. In the button texts "&" marks the access key, so the two license buttons need different
// letters: "a" in "J'&accepte" and "r" in "Je &refuse".
const Texts kFrench = {
    "Installation de <product>",
    "Bienvenue dans l'installation de <product>.\n\nVeuillez fermer tous les autres programmes "
    "avant de continuer.\n\nVoulez-vous installer <product> maintenant ?",
    "<product> est déjà installé",
    "<product> est déjà installé dans ce dossier :",
    "Cette version de <product> est déjà installée dans ce dossier :",
    "Une version plus ancienne de <product> est installée dans ce dossier :",
    "Une version plus récente de <product> est installée dans ce dossier :",
    "Voulez-vous continuer et installer cette version à cet endroit ?",
    "Préparation de l'installation...",
    "<product> est déjà installé sur cet ordinateur. Veuillez le désinstaller avant de le "
    "réinstaller.",
    "<product> a été supprimé, mais certains éléments n'ont pas pu être supprimés :\n\n%s",
    "Choisissez le dossier dans lequel installer <product> :",
    "Ce produit nécessite %s, qui n'est pas installé sur cet ordinateur. Veuillez d'abord "
    "l'installer.",
    "Ce programme d'installation est endommagé (code d'erreur %d). Cela provient généralement "
    "d'un téléchargement incomplet. Veuillez vous procurer une nouvelle copie du programme "
    "d'installation et réessayer.",
    "Le nom du dossier n'est pas valide. Veuillez saisir un chemin complet commençant par une "
    "lettre de lecteur :",
    "Désinstallation terminée",
    "Le lecteur %c: n'existe pas. Veuillez choisir un autre dossier.",
    "<product> ne peut pas être installé à la racine d'un lecteur. Veuillez choisir un dossier.",
    "<product> ne peut pas être installé directement dans %s. Veuillez choisir un dossier à "
    "l'intérieur.",
    "L'installation nécessite %s sur le lecteur %c:, mais seulement %s sont libres.\n\nVoulez-vous "
    "installer quand même ?",
    "<product>",
    "Erreur",
    "<product> sera installé dans le dossier existant\n%s\n\nVoulez-vous continuer ?",
    "Le dossier\n%s\nn'existe pas et sera créé.\n\nVoulez-vous continuer ?",
    "Dossier d'installation",
    "Impossible de créer le dossier :",
    "Veuillez insérer le disque contenant le fichier <volume>%d.VLT dans le lecteur %c:, ou "
    "copier ce fichier dans le dossier du programme d'installation, puis cliquer sur OK.",
    "Disque suivant",
    "Voulez-vous vraiment annuler l'installation ?",
    "Décompression des fichiers...",
    "Le fichier est introuvable à cet endroit, ou ce n'est pas le bon.",
    "Impossible d'écrire le fichier :",
    "Enregistrement des composants...",
    "Désinstaller <product>",
    "<product> a été supprimé de votre ordinateur.",
    "Supprimer le fichier partagé ?",
    "Finalisation de l'installation...",
    "Windows doit être redémarré pour terminer l'installation de <product>.\n\nVoulez-vous "
    "redémarrer maintenant ?",
    "%s",
    "Veuillez patienter pendant l'installation de <product>.",
    "L'installation de <product> est terminée, mais des problèmes sont survenus. Ils sont décrits "
    "dans le fichier journal\n%s\n\nVoulez-vous le lire maintenant ?",
    "Problèmes d'installation",
    "<product> a été installé avec succès.",
    "Installation terminée",
    "Contrat de licence",
    "J'&accepte",
    "Je &refuse",
    "Veuillez lire le contrat de licence suivant. Vous devez l'accepter pour installer "
    "<product>.",
    "OK",
    "Annuler",
    "Lisez-moi",
    "Veuillez lire les informations suivantes sur <product>.",
    "&Parcourir...",
    "Voulez-vous supprimer <product> et tous ses composants de votre ordinateur ?",
    "Installation de <product>",
    "Désinstaller <product>",
    "Voulez-vous supprimer la police %s ? D'autres programmes l'utilisent peut-être encore.",
    "Supprimer la police ?",
    "Impossible de supprimer le fichier :",
    "Le fichier partagé\n%s\nn'est plus utilisé par aucun programme. Voulez-vous le supprimer ?"
    "\n\nEn cas de doute, choisissez Non.",
    "",
    "<product> ne peut pas être installé sous %s.",
    "Vérification des fichiers d'installation...",
    "",
    "",
    "Bienvenue",
    "<product> ne peut pas être installé dans un dossier réseau. Veuillez choisir un dossier sur "
    "un lecteur local.",
    "Suppression des polices...",
    "Suppression des raccourcis et des fichiers partagés...",
    "Suppression des entrées du registre...",
    "Restauration des associations de fichiers...",
    "Veuillez patienter pendant la suppression de <product>.",
    "La version installée de <product> est plus ancienne que celle requise par cette mise à "
    "jour. La mise à jour risque de ne pas fonctionner correctement.\n\nCliquez sur OK pour "
    "continuer quand même, ou sur Annuler pour arrêter.",
    "Impossible d'écrire dans le dossier %s. Veuillez choisir un autre dossier.",
    "Windows doit être redémarré pour terminer la suppression de <product>.\n\nVoulez-vous "
    "redémarrer maintenant ?",
    "Mot de passe",
    "Cette installation est protégée par un mot de passe. Veuillez le saisir :",
    "Vous devez disposer des droits d'administrateur pour installer <product>. Veuillez ouvrir "
    "une session en tant qu'administrateur et relancer l'installation.",
    "Il est recommandé d'installer <product> avec des droits d'administrateur.\n\nCliquez sur OK "
    "pour continuer quand même, ou sur Annuler pour arrêter.",
};

// Ties a table of texts to the two names under which BuiltInLanguage finds it.
struct BuiltIn {
    // The language's name in that language. It becomes LanguageTable::Name, and so the name in
    // messages, in the duplicate check and in [strings.<language>].
    const char* Name;
    // A second name accepted on input only: "German" finds the table, but the result is named
    // "Deutsch".
    const char* Alias;
    // Points to a constant table that lasts as long as the program; BuiltInLanguage copies the
    // texts out of it.
    const Texts* Strings;
};
// The order of the rows is the order in which messages list the built-in languages. A new language
// needs a row here and a full table above; the lookup and the lists pick it up from this array.
const BuiltIn kBuiltIns[] = {
    {"English", "English", &kEnglish},
    {"Deutsch", "German", &kGerman},
    {"Français", "French", &kFrench},
};

// ASCII letter case only: names are compared as the user typed them.
bool SameName(std::string_view a, std::string_view b) {
    // Compares lengths in bytes, which also keeps the loop below from reading past the end of `b`.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast is needed because the bytes of a letter such as "ç" can be negative as plain
        // char, which std::tolower does not accept. In the default "C" locale such bytes stay as
        // they are, so "FRANÇAIS" does not match "Français", while "FRENCH" matches the alias.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Gives the plain spelling of a kind, as messages and language files show it. KindOfLetter goes
// the other way but takes more spellings: "%u" is a Number too, yet a Number is always described
// as "%d".
const char* Placeholder(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::Number: return "%d";
        case ArgumentKind::Character: return "%c";
        case ArgumentKind::Text: return "%s";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that
    // compilers which check this can warn when a new kind is not handled.
    return "";
}

// One "%" conversion as printf reads it: flags, width, precision, an
// optional length modifier, the conversion letter.
struct Conversion {
    std::string Text;  // as written, "%-5s"
    char Letter = 0;   // 0 when the text ends inside the conversion
    // Set by a star in the width or in the precision, "%*d" as well as "%.*s". A star makes printf
    // take one more int from the arguments, which would shift all that follow, so
    // CheckPlaceholders refuses it.
    bool StarWidth = false;
    // A modifier changes the type printf reads, as in "%ld" or "%I64d". CheckPlaceholders refuses
    // it for that reason.
    bool LengthModifier = false;
};

// The conversions of `text` in order; "%%" is none.
std::vector<Conversion> Conversions(std::string_view text) {
    // Scans once from left to right and leaves it to CheckPlaceholders to judge what it finds. A
    // space is a printf flag, so an undoubled percent sign can turn into a conversion by accident:
    // in "100 % sure" the "%" stands at index 4, the space is taken as a flag and the "s" as the
    // letter, which gives the conversion "% s".
    std::vector<Conversion> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            // Steps over the second "%" as well. Otherwise it would be taken for the start of a
            // conversion, and "100%%d" would seem to hold a "%d".
            ++i;
            continue;
        }
        Conversion c;
        // `i` stays on the "%" while `j` moves through the parts in the order printf expects them.
        // Each step checks `j` against the length first, since the text may end at any point.
        size_t j = i + 1;
        while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos) {
            ++j;
        }
        // Used for the width and again for the precision. It would let digits follow a star, which
        // printf does not, but the star alone is enough for the conversion to be refused later.
        auto digitsOrStar = [&] {
            if (j < text.size() && text[j] == '*') {
                c.StarWidth = true;
                ++j;
            }
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        };
        // Flags come before this, so a leading 0 has already been taken as a flag: in "%05d" only
        // the 5 is read here.
        digitsOrStar();
        if (j < text.size() && text[j] == '.') {
            ++j;
            digitsOrStar();
        }
        // A loop, because "hh" and "ll" have two letters. It does not check which letters go
        // together, as one modifier is enough for a refusal.
        while (j < text.size() && std::string_view("hlLqjzt").find(text[j]) != std::string_view::npos) {
            c.LengthModifier = true;
            ++j;
        }
        // The size prefix of Microsoft's printf. Without this step the "I" of "%I64d" would be
        // taken for the conversion letter, and the message would quote only "%I".
        if (j < text.size() && text[j] == 'I') {  // I, I32, I64
            c.LengthModifier = true;
            ++j;
            if (text.substr(j, 2) == "32" || text.substr(j, 2) == "64") j += 2;
        }
        // When the text has ended, Letter keeps its 0. For "50%", `i` is 2 and `j` is 3, the
        // length of the text, so no letter is read.
        if (j < text.size()) c.Letter = text[j];
        // The end is capped at the length for a conversion that was cut off: for "50%" the count
        // is min(4, 3) - 2 = 1, and Text is "%".
        c.Text = std::string(text.substr(i, std::min(j + 1, text.size()) - i));
        found.push_back(c);
        // Continues at the conversion letter, which the loop's ++i then passes. After a conversion
        // that was cut off, `j` is the length of the text and the loop ends.
        i = j;
    }
    return found;
}

// Sorts conversion letters by the argument they read. The integer letters share one kind, so a
// translation may write "%u" or "%x" where "%d" is listed. Letters without a kind, such as "f",
// "n" or a second "%" after a flag, give nullopt, and CheckPlaceholders reports them.
std::optional<ArgumentKind> KindOfLetter(char letter) {
    switch (letter) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': return ArgumentKind::Number;
        case 'c': return ArgumentKind::Character;
        case 's': return ArgumentKind::Text;
        default: return std::nullopt;
    }
}

// For messages only: nothing inside the text is escaped. Text for a TOML file must go through
// TomlString.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A TOML basic string for the language file.
std::string TomlString(const std::string& text) {
    // Escapes the quote, the backslash, the line feed and the tab, so that the value stays on one
    // line and reads back as the same text. Other bytes are copied as they are, which keeps UTF-8
    // letters whole. A text with a quote and a line feed, such as say "hi" at a line's end,
    // becomes "say \"hi\"\n".
    std::string out = "\"";
    for (char ch : text) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            // CR is dropped, so CR LF is written as a single "\n". Nothing is lost for the
            // installer, because FinishLanguages passes each text through WithCrLf.
            case '\r': break;
            case '\t': out += "\\t"; break;
            default: out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

// A number outside the table, a negative one included, makes at() throw std::out_of_range. The
// reference stays valid, since the list is a static that is not changed after it is built.
const StringRole& RoleOfString(int number) {
    return Roles().at(static_cast<size_t>(number));
}

// Lists the arguments in the order the installer passes them, as error messages and language files
// show them. String 19 gives: "%s" (the space needed), then "%c" (the drive letter) and then "%s"
// (the free space). The result is empty for a role without arguments, so both callers word that
// case themselves.
std::string DescribeArguments(const StringRole& role) {
    std::string out;
    for (size_t i = 0; i < role.Arguments.size(); ++i) {
        // The last argument is joined with " and then ", those before it with ", then ". With two
        // arguments, as in string 26, only " and then " appears.
        if (i > 0) out += i + 1 == role.Arguments.size() ? " and then " : ", then ";
        out += Quoted(Placeholder(role.Arguments[i].Kind));
        out += " (";
        out += role.Arguments[i].Meaning;
        out += ")";
    }
    return out;
}

// Aliases are left out, so the lists and the suggestions in messages offer "Deutsch" although
// "German" is accepted too.
std::vector<std::string> BuiltInLanguageNames() {
    std::vector<std::string> names;
    for (const BuiltIn& b : kBuiltIns) names.push_back(b.Name);
    return names;
}

// Looks the name up among both names of each language and returns a copy, so the caller may
// replace texts in it without touching the constants. For an unknown name it returns nullopt and
// reports nothing: Languages goes on to try the entry as a file, while ReadLanguageFile makes it
// an error of `base`.
std::optional<LanguageTable> BuiltInLanguage(std::string_view name) {
    for (const BuiltIn& b : kBuiltIns) {
        if (!SameName(name, b.Name) && !SameName(name, b.Alias)) continue;
        LanguageTable table;
        // Takes the name from the row, not the spelling that was asked for: "german", "German" and
        // "deutsch" all give "Deutsch". The duplicate check in Languages depends on this.
        table.Name = b.Name;
        // Each entry must be a real string, "" included, because a null pointer cannot be turned
        // into a std::string. The origins are left unset, which is how FinishLanguages tells a
        // built-in text from one given in a file.
        for (int i = 0; i < kStringCount; ++i) table.Strings[i] = (*b.Strings)[i];
        return table;
    }
    return std::nullopt;
}

// Checks a text against the arguments the installer passes for its number. The first error ends
// the check, so the result holds at most one finding: an error for a text printf would read
// wrongly, or a warning for one that leaves arguments out. An empty result means there is nothing
// to report.
std::vector<PlaceholderFinding> CheckPlaceholders(int number, std::string_view text) {
    const StringRole& role = RoleOfString(number);
    std::vector<PlaceholderFinding> findings;
    if (role.Use == StringUse::Shown) return findings;  // a "%" is shown as it is

    const std::vector<Conversion> found = Conversions(text);
    const std::vector<StringArgument>& expected = role.Arguments;
    // The closing words of each error, telling the user what is allowed. For string 16 they read:
    // the installer fills in "%c" (the drive letter), in this order; write "%%" for a percent
    // sign.
    const std::string fills =
        (expected.empty() ? std::string("the installer fills in nothing here")
                          : "the installer fills in " + DescribeArguments(role) + ", in this order") +
        "; write \"%%\" for a percent sign.";
    // Adds the error and hands back the whole list, so that a check can report and leave with a
    // single `return error(...)`.
    auto error = [&](const std::string& problem) {
        findings.push_back({true, problem + "; " + fills});
        return findings;
    };

    // Must run before the kinds are compared: that loop dereferences the result of KindOfLetter
    // without a test, which is valid only because letters without a kind have ended the check
    // here.
    for (const Conversion& c : found) {
        if (c.Letter == 0) return error("the text ends inside the placeholder " + Quoted(c.Text));
        // Flags, width and precision without a star pass, because they change only how the
        // argument is laid out: "%5d" is as good as "%d".
        if (!KindOfLetter(c.Letter) || c.StarWidth || c.LengthModifier) {
            return error(Quoted(c.Text) + " is not a placeholder the installer fills");
        }
    }
    // With more conversions than arguments, printf would read values that were not passed. This
    // check also keeps expected[i] below within its range. Two "%c" in string 16 are reported as 2
    // placeholders where the installer fills in 1.
    if (found.size() > expected.size()) {
        return error("the text has " + std::to_string(found.size()) + " placeholder" +
                     (found.size() == 1 ? "" : "s") + " but the installer fills in " +
                     (expected.empty() ? std::string("none") : std::to_string(expected.size())));
    }
    // Arguments are matched by position alone, so a translation cannot swap two of different
    // kinds. If string 19 starts with "%s" and "%s", the message says that placeholder 2 is "%s"
    // where "%c" (the drive letter) belongs.
    for (size_t i = 0; i < found.size(); ++i) {
        if (*KindOfLetter(found[i].Letter) != expected[i].Kind) {
            return error("placeholder " + std::to_string(i + 1) + " is " + Quoted(found[i].Text) +
                         " where " + Quoted(Placeholder(expected[i].Kind)) + " (" +
                         expected[i].Meaning + ") belongs");
        }
    }
    // Only a warning, since printf ignores arguments left over at the end. An empty text is
    // accepted without one where the role allows it, as for string 13.
    if (found.size() < expected.size() && !(role.MayBeEmpty && text.empty())) {
        std::string missing;
        // The conversions found have matched the first arguments, so those left out are the last
        // ones. If string 19 holds only "%s" and "%c", this names "%s" (the free space).
        for (size_t i = found.size(); i < expected.size(); ++i) {
            if (!missing.empty()) missing += ", ";
            missing += Quoted(Placeholder(expected[i].Kind)) + " (" + expected[i].Meaning + ")";
        }
        findings.push_back({false, "the text leaves out " + missing +
                                       ", which the installer fills in; add it if the message "
                                       "needs it."});
    }
    return findings;
}

// Puts the base name of the volume files into the prompt for the next disk; other strings come
// back unchanged, even if they contain the marker. `text` is taken by value and edited in place.
std::string WithVolumeName(int number, std::string text, const std::string& baseName) {
    if (number != kVolumePromptString) return text;
    // The prompt is a printf format: a percent sign of the name is doubled.
    std::string name;
    // With the base name "A%B" the name becomes "A%%B", and "<volume>%d.VLT" turns into
    // "A%%B%d.VLT". For disk 2 the formatter then shows "A%B2.VLT".
    for (char c : baseName) {
        name += c;
        if (c == '%') name += '%';
    }
    const std::string marker = "<volume>";
    // Moves past the inserted name before searching again. A base name that itself contains
    // "<volume>" is therefore not replaced once more, which would never end.
    for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += name.size()) {
        text.replace(at, marker.size(), name);
    }
    return text;
}

// Writes a table as a language file in the form ReadLanguageFile reads: `name`, an optional
// `base`, then [strings] with the numbers as keys. All strings are written, even those equal to
// the base, each below a comment that tells the translator its role.
std::string LanguageFileText(const LanguageTable& table, const std::string& base) {
    std::string out;
    out += "# A language for Velt installers. Name the file in the project's\n";
    out += "# [languages] use = [...] list. Texts are UTF-8; the installer shows them in\n";
    out += "# Windows-1252. \"<product>\" becomes the product's name.\n";
    out += "# In texts marked \"formatted\", write \"%%\" for a percent sign.\n\n";
    out += "name = " + TomlString(table.Name) + "\n";
    // Without a base the line is left out, and ReadLanguageFile then demands every string whose
    // role does not allow it to be empty. `base` has to name a built-in language, or reading the
    // file back gives an error.
    if (!base.empty()) {
        out += "# Strings this file leaves out are taken from this built-in table.\n";
        out += "base = " + TomlString(base) + "\n";
    }
    // `name` and `base` must come before this header, because in TOML the keys after a header
    // belong to its table.
    out += "\n[strings]\n";
    for (int i = 0; i < kStringCount; ++i) {
        const StringRole& role = RoleOfString(i);
        // The role and its placeholders form one comment line. For string 16 it reads: # the drive
        // does not exist (formatted: "%c" (the drive letter)).
        out += "# " + std::string(role.Role);
        if (role.Use == StringUse::Formatted) {
            out += role.Arguments.empty() ? " (formatted, no placeholders)"
                                          : " (formatted: " + DescribeArguments(role) + ")";
        }
        // The leading line break ends the comment; without it the key would be part of the comment
        // and the string would be lost. TomlString keeps a text with line breaks on this one line.
        out += "\n" + std::to_string(i) + " = " + TomlString(table.Strings[i]) + "\n";
    }
    return out;
}

}  // namespace veltpack
