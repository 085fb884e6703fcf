/*
 * Turns widgets into PNG pictures and keeps counts of pictures written and failures. shoot wraps
 * the content in a stack-held black screen of fixed size, while shootWindow shows the widget as
 * its own top-level window. Both then wait for the window to become active, run the caller's shown
 * callback, flush events and hand the widget to save. save runs the fit check, then grabs and
 * writes the file. settleAnimations and waitListed are bounded waits that callers run inside
 * shown, so a picture shows a finished state.
 */
#include "tests/gallery/Gallery.h"

#include "tests/support/WidgetFitCheck.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

Gallery::Gallery(const QString &dir)
    : m_dir(dir)
{ }

void settleAnimations(QObject *root)
{
    // qWaitFor keeps processing events and re-polls the predicate until it is true or 10000 ms
    // pass, returning false on timeout.
    const bool still = QTest::qWaitFor(
        [root] {
            const QList<QAbstractAnimation *> animations =
                root->findChildren<QAbstractAnimation *>();
            return std::none_of(
                animations.begin(), animations.end(), [](const QAbstractAnimation *animation) {
                    return animation->state() == QAbstractAnimation::Running;
                });
        },
        10000);
    if (!still)
        std::fprintf(stderr, "gallery: an animation still runs after 10 s\n");
}

void waitListed(QFileSystemModel *model, const QString &folder)
{
    // The expected count comes from disk with the model's own filters. When the model disables
    // non-matching names instead of hiding them, every entry counts.
    const QStringList entries = QDir(folder).entryList(
        model->nameFilterDisables() ? QStringList() : model->nameFilters(), model->filter());
    const bool listed = QTest::qWaitFor(
        [&] {
            return model->rowCount(model->index(folder)) == entries.size();
        },
        10000);
    if (!listed)
        std::fprintf(stderr, "gallery: %s not listed after 10 s\n", qPrintable(folder));
}

void Gallery::shoot(
    const QString &name, QWidget *content, const QSize &size, const std::function<void()> &shown)
{
    QWidget screen;
    // The main window's own style sheet, which every screen inherits.
    screen.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    screen.setFixedSize(size);
    // The layout is parented to screen, so added content becomes screen's child and is destroyed
    // with it when shoot returns.
    auto *layout = new QGridLayout(&screen);
    // A rim of backdrop, where the content leaves room for one (a whole screen or a key
    // column fills the picture as it fills the panel).
    const bool dialog = qobject_cast<QDialog *>(content);
    // A dialog is drawn in place over the screen, at the size it gives itself as a window.
    if (dialog && !content->testAttribute(Qt::WA_Resized))
        std::fprintf(stderr, "gallery: %s: the dialog has not sized itself\n", qPrintable(name));
    const QSize own = dialog ? content->size() : QSize();
    const QSize least =
        dialog ? own : content->minimumSize().expandedTo(content->minimumSizeHint());
    // For example, on a 320 x 240 screen, content needing 300 x 200 fits with 8 to spare (308 ≤
    // 320, 208 ≤ 240) and gets a 4-pixel rim. Content needing 315 wide gets none.
    const int rim =
        least.width() + 8 <= size.width() && least.height() + 8 <= size.height() ? 4 : 0;
    layout->setContentsMargins(rim, rim, rim, rim);
    if (dialog) {
        // Clearing the window flags draws the dialog inside screen rather than as a separate
        // window, and the fixed size keeps the layout from stretching it to the cell.
        content->setWindowFlags(Qt::Widget);
        content->setFixedSize(own);
        layout->addWidget(content, 0, 0, Qt::AlignCenter);
    } else {
        layout->addWidget(content, 0, 0);
    }

    screen.show();
    QApplication::setActiveWindow(&screen);
    if (!QTest::qWaitForWindowActive(&screen))
        std::fprintf(stderr,
            "gallery: %s: window not active, focus states may be missing\n",
            qPrintable(name));
    if (shown)
        shown();
    // Lets layout and paint work queued by shown run before the grab.
    QApplication::processEvents();

    save(name, &screen);
}

void Gallery::shootWindow(
    const QString &name, QWidget *window, const QSize &size, const std::function<void()> &shown)
{
    // Owns the window so it is deleted when the function returns, after save.
    std::unique_ptr<QWidget> owner(window);
    window->setFixedSize(size);
    window->show();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "gallery: %s: window not active\n", qPrintable(name));
    if (shown)
        shown();
    QApplication::processEvents();
    save(name, window);
}

void Gallery::save(const QString &name, QWidget *widget)
{
    // What the panel's screen would cut, crowd or overlap is a fault of the picture.
    const QStringList problems = WidgetFitCheck::check(widget);
    // Every problem is printed, but a picture adds at most one failure for them.
    for (const QString &problem : problems)
        std::fprintf(stderr, "gallery: %s: %s\n", qPrintable(name), qPrintable(problem));
    if (!problems.isEmpty())
        ++m_failures;
    const QString path = m_dir.filePath(name + QStringLiteral(".png"));
    // A picture with fit problems that still saves counts in both m_written and m_failures.
    if (widget->grab().save(path, "PNG")) {
        ++m_written;
    } else {
        std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
        ++m_failures;
    }
}
