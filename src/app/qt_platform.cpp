/*
 * Turns the core's messages, questions and file requests into modal Qt dialogs, converting text
 * between std::string and QString on the way. Opening and saving share RunFileDialog, which
 * returns the path with the filter's number, or nothing when the dialog is cancelled. The parent
 * is read through a reference to a pointer at each call, so a window set after construction is
 * still picked up.
 */
#include "qt_platform.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace tavrel::gui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString FilterText(const FileDialogSpec& request) {
    QStringList filters;
    for (const FileFilter& filter : request.filters) {
        QString patterns = Q(filter.pattern);
        // Qt wants spaces between the patterns in the brackets: "*.HEX;*.hex" becomes "(*.HEX
        // *.hex)".
        patterns.replace(';', ' ');
        filters << QString("%1 (%2)").arg(Q(filter.name), patterns);
    }
    return filters.join(";;");
}

// "*.HEX;*.hex" gives "hex"; a pattern without one plain suffix ("*.*") gives none.
QString SuffixOf(const FileFilter& filter) {
    const QString first = Q(filter.pattern).split(';').first();
    if (!first.startsWith("*.")) return {};
    const QString suffix = first.mid(2);
    return suffix.contains('*') || suffix.contains('?') ? QString() : suffix.toLower();
}

}  // namespace

std::optional<FileChoice> RunFileDialog(QWidget* parent, const FileDialogSpec& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, Q(request.title));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(FilterText(request));
    QString extension = Q(request.defaultExtension);
    // Qt expects a bare suffix, so "*.bin" becomes "bin".
    extension.remove("*.");
    dialog.setDefaultSuffix(extension);
    const QStringList names = dialog.nameFilters();
    // A name typed without a suffix takes the chosen filter's: HEX text is never saved as .bin.
    const auto useFilterSuffix = [&dialog, &request, mode](qsizetype index) {
        // An unknown filter name arrives as -1, which must be refused before the cast turns it
        // into a huge index.
        if (mode == QFileDialog::AcceptSave && index >= 0 && static_cast<std::size_t>(index) < request.filters.size())
            dialog.setDefaultSuffix(SuffixOf(request.filters[static_cast<std::size_t>(index)]));
    };
    // Filter numbers count from 1, so 2 selects names[1]; a number out of range leaves the
    // dialog's own first choice.
    if (request.filterIndex >= 1 && request.filterIndex <= names.size()) {
        dialog.selectNameFilter(names[request.filterIndex - 1]);
        // filterSelected reports the user's choices, so the starting filter's suffix is set by
        // hand. When saving, it replaces the request's default extension.
        useFilterSuffix(request.filterIndex - 1);
    }
    // The lambda is captured by reference, which holds because exec() returns before this
    // function's locals go.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&useFilterSuffix, names](const QString& name) { useFilterSuffix(names.indexOf(name)); });
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Back to counting from 1; a filter not in the list gives -1 and so comes back as 0.
    return FileChoice{dialog.selectedFiles().first().toStdString(),
                      static_cast<int>(names.indexOf(dialog.selectedNameFilter())) + 1};
}

void QtPrompts::info(const std::string& text) {
    QMessageBox::information(parent_, QApplication::applicationName(), Q(text));
}

void QtPrompts::error(const std::string& text) {
    QMessageBox::critical(parent_, QApplication::applicationName(), Q(text));
}

PromptAnswer QtPrompts::okAbort(const std::string& text) {
    const auto answer = QMessageBox::warning(parent_, QApplication::applicationName(), Q(text),
                                             QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
    // Only Abort refuses here, and any other result counts as Ok; okCancel works the other way
    // round, accepting nothing but Ok.
    return answer == QMessageBox::Abort ? PromptAnswer::Abort : PromptAnswer::Ok;
}

PromptAnswer QtPrompts::yesAbort(const std::string& text) {
    const auto answer = QMessageBox::question(parent_, QApplication::applicationName(), Q(text),
                                              QMessageBox::Yes | QMessageBox::Abort, QMessageBox::Yes);
    return answer == QMessageBox::Abort ? PromptAnswer::Abort : PromptAnswer::Yes;
}

PromptAnswer QtPrompts::okCancel(const std::string& text) {
    // Cancel is the default button, so pressing Enter at once does not confirm.
    const auto answer = QMessageBox::warning(parent_, QApplication::applicationName(), Q(text),
                                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    return answer == QMessageBox::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
}

std::optional<FileChoice> QtPrompts::openFile(const FileDialogSpec& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptOpen);
}

std::optional<FileChoice> QtPrompts::saveFile(const FileDialogSpec& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptSave);
}

void QtBeep::beep() { QApplication::beep(); }

}  // namespace tavrel::gui
