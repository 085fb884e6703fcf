/*
 * Shows the sanitize text page and, on the admin keys' sanitizeClicked, runs onSanitize(): a
 * question, a lookup of value 1203 in the value registry, its commit under the registry's mutex,
 * then either the commit's error or the restart notice.
 */
#include "gui/system/PictSanitize.h"

#include "gui/system/SystemKeyPages.h"
#include "gui/system/TextPage.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/OrderedMutex.h"
#include "remote/IValue.h"
#include "remote/ZOValueManager.h"

#include <QTextEdit>

namespace {
constexpr unsigned SanitizeValueId = 1203; // ValueSystSecImm
} // namespace

// Holds the one text edit that TextPage::setup() builds with the fixed HTML; PictSanitize owns it
// and deletes it in its destructor.
class Ui_PictSanitize
{
public:
    QTextEdit *textSanitize;

    void setupUi(QWidget *form)
    {
        textSanitize = TextPage::setup(form,
            QStringLiteral("PictSanitize"),
            QStringLiteral("textSanitize"),
            QStringLiteral(
                "<html><body style=\"font-family:'DejaVu Sans'; font-size:8pt;\">"
                "<p align=\"center\" style=\"font-size:12pt; font-weight:600;\">Sanitize</p>"
                "<p><br /></p>"
                "<p>All data will be sanitized and the unit will be rebooted.</p>"
                "<p><br /></p>"
                "<p style=\"font-weight:600;\">Sanitaize data</p>"
                "<p>\u06F0Program data</p>"
                "<p>\u06F0Preset data</p>"
                "<p>\u06F0etc...</p>"
                "</body></html>"));
    }
};

PictSanitize::PictSanitize(FuncSystemAdmin *funcSystemAdmin, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_PictSanitize)
{
    ui->setupUi(this);
    connect(funcSystemAdmin, &FuncSystemAdmin::sanitizeClicked, this, &PictSanitize::onSanitize);
}

PictSanitize::~PictSanitize()
{
    delete ui;
}

void PictSanitize::onSanitize()
{
    zoMessageBox question(this, true);
    question.setText(tr(
        "All data will be sanitized and the unit will be rebooted.\n\nDo you want to sanitize ?"));
    question.setCancelDefault(true);
    if (question.exec() != QDialog::Accepted)
        return;

    zostd::IValue *sanitize = zostd::ZOValueManager::s_pSelf
        ? zostd::ZOValueManager::s_pSelf->find(SanitizeValueId)
        : nullptr;
    // No registry, or no value with that id: the refusal box shows and nothing is committed.
    if (!sanitize) {
        zoMessageBox::refuse(this);
        return;
    }
    int error = 0;
    {
        // As SYST:SEC:IMM commits it: under the registry's lock, which guards the configuration
        // the wipe clears.
        platform::OrderedLocker hold(zostd::ZOValueManager::s_pSelf->getMutex());
        // The lock ends with this block, so no box below runs while it is held.
        error = sanitize->commit();
    }
    if (error != 0) {
        // The commit's int error is narrowed to short for the error box.
        zoMessageBox(short(error), this).exec();
        return;
    }
    zoMessageBox restarting(this);
    restarting.setText(tr("System restarting ..."));
    restarting.exec();
}
