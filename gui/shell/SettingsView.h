#pragma once

#include <QWidget>

class FuncButton;
class QModelIndex;
class TreeEditKey;
class Ui_ViewTree;
class ZONode;
class ZOValueModel;

namespace vek {
class AcquireTrigger;
}

// What the measurement screen's settings tree views share: the form (a two-column tree of
// settings bound by value id), the current-cell rule and the "Edit" key protocol (TreeEditKey).
// GUI thread only.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    ~SettingsView() override;

    // The engine's acquisition object the action keys act on; null while no engine is built.
    static vek::AcquireTrigger *acquisition();

public Q_SLOTS:
    void onItemEdit();

protected:
    // editButton: the page's checkable "Edit" key (not owned). refreshEditOnShow: whether a
    // show also sets "Edit" enabled by the current cell.
    SettingsView(FuncButton *editButton, bool refreshEditOnShow, QWidget *parent);

    void showEvent(QShowEvent *event) override;

    // Centred bold header with the given default section size.
    void setUpHeader(int defaultSectionSize);
    // The model over root (taken over) and the value delegate; expands every row.
    void setTree(ZONode *root);
    // Filters the tree's events and makes cell current (select and current, no clearing).
    void finishLayout(const QModelIndex &cell);
    // "Edit" to onItemEdit() and the tree's current-cell changes to the current-cell rule.
    void connectEditKey();

    // The value cell of the first row under the first top-level row.
    QModelIndex firstNestedValueCell() const;
    ZOValueModel *valueModel() const;

    // A key that runs op on the acquisition object at every click and shows a refusal in the
    // self-closing box, returning when the box has closed; a missing engine is refused with -200.
    void connectAction(FuncButton *key, short (vek::AcquireTrigger::*op)());

    Ui_ViewTree *m_ui;

private:
    TreeEditKey *m_editKey;
    const bool m_refreshEditOnShow;
};
