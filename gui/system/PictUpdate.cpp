/*
 * Shows the firmware update instructions and, when the administration screen's update key is
 * clicked, passes a signal number to the installed hand-over. Nothing is handed over while the
 * load is on or requested, or when no hand-over is installed. The hand-over lives in a
 * function-local static that setHandOver replaces and startUpdater reads on each press, so
 * installing or clearing it takes effect at the next press.
 */
#include "gui/system/PictUpdate.h"

#include "engine/LoadState.h"
#include "gui/system/SystemKeyPages.h"
#include "gui/system/TextPage.h"
#include "gui/toolkit/zoMessageBox.h"

#include <QMessageBox>
#include <QTextEdit>

#include <csignal>

namespace {
// Function-local static, created on first use. It stays empty until setHandOver installs a
// callable, and it is shared by every page.
PictUpdate::HandOver &handOver()
{
    static PictUpdate::HandOver installed;
    return installed;
}
} // namespace

class Ui_PictUpdate
{
public:
    QTextEdit *textUpdate;

    void setupUi(QWidget *form)
    {
        // TextPage::setup builds the form and the read-only text edit; the pointer is kept only to
        // set the policies below.
        textUpdate = TextPage::setup(form,
            QStringLiteral("PictUpdate"),
            QStringLiteral("textUpdate"),
            QStringLiteral(
                "<html><body style=\"font-family:'DejaVu Sans'; font-size:8pt;\">"
                "<p align=\"center\" style=\"font-size:12pt; font-weight:600;\">Firmware "
                "Update</p>"
                "<p><br /></p>"
                "<p style=\"font-weight:600;\">Prerequisite</p>"
                "<p>- Prepare the firmware update files; <b>Update.img</b> &amp; "
                "<b>CHECKSUM.md5</b>.</p>"
                "<p>- Copy them to the root directory of a USB memory stick without changing "
                "the file names.</p>"
                "<p><br /></p>"
                "<p style=\"font-weight:600;\">Procedure</p>"
                "<p>- Insert the USB memory stick on the unit's front panel.</p>"
                "<p>- Press <b>[Execute...]</b> key to start.</p>"
                "<p>- Once update has started, don't turn off the unit and don't remove the USB "
                "until everything finishes.</p>"
                "<p><br /></p>"
                "</body></html>"));
        textUpdate->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // WheelFocus: the text takes focus by tab, by click or by the wheel.
        textUpdate->setFocusPolicy(Qt::WheelFocus);
    }
};

void PictUpdate::setHandOver(HandOver installed)
{
    // Moves the callable in; an empty one makes the next press show the refusal box.
    handOver() = std::move(installed);
}

PictUpdate::PictUpdate(
    FuncSystemAdmin *funcSystemAdmin, const vek::LoadState *load, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_PictUpdate)
    , m_load(load)
{
    ui->setupUi(this);
    // Each click of the update key runs the normal, not the alternate, hand-over.
    connect(funcSystemAdmin, &FuncSystemAdmin::updateClicked, this, [this] {
        startUpdater(false);
    });
}

PictUpdate::~PictUpdate()
{
    delete ui;
}

void PictUpdate::startUpdater(bool alternate)
{
    // A load switched on but not yet reported counts as on.
    if (m_load
        && (m_load->flag(vek::LoadState::LoadOn) || m_load->flag(vek::LoadState::LoadRequested))) {
        // Modal box on the stack: exec blocks until Ok or Escape, and the return leaves everything
        // as it was.
        QMessageBox box(QMessageBox::Warning,
            QString(),
            tr("Updating cannot be done while Load on."),
            QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        // The page's own font, in the 8 pt family the other pages use.
        QFont font = this->font();
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setPointSize(8);
        box.setFont(font);
        box.exec();
        return;
    }
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (!handOver()) {
        zoMessageBox::refuse(this);
        return;
    }
    // SIGUSR1 selects the normal hand-over and SIGUSR2 the alternate; the hand-over runs the
    // shut-down for that signal.
    handOver()(alternate ? SIGUSR2 : SIGUSR1);
}
