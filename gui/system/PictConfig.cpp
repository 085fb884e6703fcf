/*
 * Builds the configuration page's settings tree. Each ZONode gets a label, a number and an editor
 * kind: a choice with its labelled values, an integer with optional limits, or a heading that only
 * groups the nodes added to it. The root is wrapped in a ZOValueModel, shown in the tree view the
 * base page sets up. The key panel is created in the initializer list, before createLayout,
 * because setUpTree needs the panel and its edit key.
 */
#include "gui/system/PictConfig.h"

#include "gui/system/SystemKeyPages.h"
#include "gui/system/Ui_PictInterface.h"
#include "gui/toolkit/FuncButton.h"
#include "gui/toolkit/ZONode.h"
#include "gui/toolkit/ZOValueModel.h"
#include "gui/toolkit/zoValueItemDelegate.h"

#include <QLabel>
#include <QTreeView>

PictConfig::PictConfig(QWidget *parent)
    : SystemTreePage(parent)
    , m_keys(new FuncSystemConfig(this))
{
    createLayout();
}

void PictConfig::createLayout()
{
    // Runs before the tree view gets its model, with the panel and the key that edits the current
    // row.
    setUpTree(m_keys, m_keys->m_editButton, 120);

    // One label-to-value map shared by every on/off choice. QMap sorts by key, and the "0:" and
    // "1:" prefixes keep the labels in value order; the same holds for the other choice maps.
    const QMap<QString, QVariant> onOff { { tr("0: Disable"), 0 }, { tr("1: Enable"), 1 } };
    auto *root = new ZONode(QStringLiteral("Configure"));
    root->addChild(tr("Remote Sensing"), 1212, ZONode::Choice, onOff);
    root->addChild(tr("Power On"),
        147,
        ZONode::Choice,
        { { tr("0: RST"), 0 }, { tr("1: RCL0"), 1 }, { tr("2: Resume"), 2 } });
    // The watchdog delay takes its value object's limits.
    root->addChild(tr("Watchdog"), 149, ZONode::Choice, onOff)
        ->addChild(tr("Delay[s]"), 150, ZONode::Integer);
    // The delay moves in steps of 60 from 60 to 59940, which is 1 to 999 whole minutes (59940 / 60
    // = 999), with no decimals.
    root->addChild(tr("Screen Saver"), 1204, ZONode::Choice, onOff)
        ->addChild(tr("Delay[s]"),
            1205,
            ZONode::Integer,
            { { QStringLiteral("MinValue"), 60 },
                { QStringLiteral("MaxValue"), 59940 },
                { QStringLiteral("DecimalsValue"), 0 },
                { QStringLiteral("SingleStepValue"), 60 } });
    root->addChild(tr("Key Lock"), 1201, ZONode::Choice, onOff)
        ->addChild(tr("Level"),
            1202,
            ZONode::Choice,
            { { tr("1: Low"), 1 }, { tr("2: Medium"), 2 }, { tr("3: High"), 3 } });
    // Headings are given 0 and no value map; the beeper heading is kept in a variable so that
    // three children can be added to it.
    ZONode *beeper = root->addChild(tr("Beeper"), 0, ZONode::Heading);
    beeper->addChild(tr("key"), 1301, ZONode::Choice, onOff);
    beeper->addChild(tr("Protection"), 1302, ZONode::Choice, onOff);
    beeper->addChild(tr("SCPI"), 1303, ZONode::Choice, onOff);
    root->addChild(tr("Digital2"), 0, ZONode::Heading)
        ->addChild(tr("Direction"),
            1210,
            ZONode::Choice,
            { { tr("0: Input"), 0 }, { tr("1: Output"), 1 } });

    m_model = new ZOValueModel(root, this);
    m_ui->treeView->setModel(m_model);
    connectTree(new zoValueItemDelegate(this));
    // The tree is expanded before column 1 is sized, so the width of the nested rows counts as
    // well.
    m_ui->treeView->expandAll();
    m_ui->treeView->resizeColumnToContents(1);
    // The page starts on the value column of the first row.
    makeCurrent(m_model->index(0, 1));
    m_ui->title->setText(tr("Configure"));
}
