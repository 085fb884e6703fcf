#pragma once

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <functional>

class FileSystemEditModel;
class FuncProgExport;
class QDir;
class QLabel;
class QLineEdit;
class QTreeView;
class ProgramsModel;

// The program copy page: the present mode's program tree above the program archives (.prog) on
// the USB sticks. Copy takes the focused list's current program into the clipboard, a single
// folder in the work directory (kept across restarts, though the page starts with nothing
// copied); Paste adds it to the focused list under a free name; Overwrite replaces the current
// entry with it. Nothing is ever replaced by Paste, and the internal side is left alone while a
// program is selected or runs. Failures show in the self-closing box. An archive is packed
// onto a stick without the GUI thread waiting for tar and the mount programs
// (FileSystemEditModel::writeOnMedium()); the keys after it act once it is written. GUI thread
// only.
class PictProgramExport : public QWidget
{
    Q_OBJECT

public:
    // 0 the USB archive list, 1 the internal program tree
    enum memoryType { UsbMemory = 0, InternalMemory = 1 };

    explicit PictProgramExport(QWidget *parent = nullptr);

    void copyProgram(const QModelIndex &index, memoryType side);
    // On the stick side these write an archive, which ends after they return: the file
    // model's mediumWritten() says when.
    void pasteProgram(const QModelIndex &index, memoryType side);
    void overwriteProgram(const QModelIndex &index, memoryType side);

    // The first of name, name1 .. name100 that folder lacks; null when all exist.
    static QString createUniqueDir(const QDir &folder, const QString &name);
    // The first of base, base1 .. base100 with no "<folder>/<candidate>.prog"; null when all
    // exist.
    static QString createUniqueFile(const QString &folder, const QString &base);

    // The work directory holding the clipboard (a file-system path).
    static QString workDirectory();

    FuncProgExport *keys() const { return m_keys; }
    QTreeView *programTree() const { return m_treeView; }
    QTreeView *archiveList() const { return m_filesView; }
    QLabel *internalHeading() const { return m_labelInternal; }
    QLabel *usbHeading() const { return m_labelUSB; }
    QLineEdit *copyFileLine() const { return m_copyFile; }
    FileSystemEditModel *fileModel() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The list that had the focus last (at first the archive list, whose heading shows active)
    // takes it again, so that the panel's keys reach the page.
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onCurrentFilesChange(const QModelIndex &current, const QModelIndex &previous);
    void onCurrentProgramsChange(const QModelIndex &current, const QModelIndex &previous);

private:
    void createWidgets();
    void createLayout();
    void createConnections();
    void simleViewProgramSteps();
    static void labelActive(QLabel *label, bool active);
    // The list that last had the focus and its side; false when neither had it.
    bool focusedSide(QTreeView **list, memoryType *side) const;
    void act(void (PictProgramExport::*action)(const QModelIndex &, memoryType));
    // The "Over\nwrite..." key: asks before overwriteProgram when it would write.
    void confirmOverwrite(const QModelIndex &index, memoryType side);
    // The name of what overwriteProgram would replace; empty when it would write nothing or
    // refuse.
    QString overwriteTarget(const QModelIndex &index, memoryType side) const;

    // The clipboard's folder (file-system path), empty when there is none.
    static QString clipboardFolder();
    // Makes the filled folder fresh the clipboard named name, dropping the old one only once
    // the new one is in place; false (old clipboard kept) when it cannot.
    static bool replaceClipboard(const QString &fresh, const QString &name);
    // Copies the program files of from into the program folder to (file-system paths),
    // atomically each; a laststep file that from lacks is removed from to. 0 or -310.
    static short copyProgramFiles(const QString &from, const QString &to);
    // Whether a program runs, waits for a trigger or is paused.
    static bool programActive();
    ProgramsModel *programs() const;
    void showError(short error);
    // The end of an archive's write on a stick: the error, if any (a failed way back counts
    // when the write went well), and the keys of the focused list's row.
    void archiveWritten(short error, short wayBackError);
    // The keys as the focused list's row now asks (the operator may have moved on meanwhile).
    void refreshKeys();
    // Makes what fill puts into a fresh folder (0 or an error) the clipboard named name; false,
    // with the error shown and the old clipboard kept, when it cannot.
    bool takeIntoClipboard(
        const QString &name, const std::function<short(const QString &fresh)> &fill);

    QLineEdit *m_copyFile = nullptr;
    QLabel *m_labelInternal = nullptr;
    QLabel *m_labelUSB = nullptr;
    QTreeView *m_treeView = nullptr;
    QTreeView *m_filesView = nullptr;
    FuncProgExport *m_keys = nullptr;
    FileSystemEditModel *m_model = nullptr;
    QWidget *m_lastFocus = nullptr;
    bool m_clipboard = false;
};
