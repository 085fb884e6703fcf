#pragma once

#include "bringup/HeadlessInstrument.h"
#include "commands/DictIndexNative.h"
#include "instrument/ModelInformation.h"
#include "remote/ZO4882Parser.h"
#include "remote/ZO4882ParserDelegate.h"
#include "tests/support/PowerBoard.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

// Helpers for the tests of the measurement screen's settings tree views.
namespace settingsscreen {

// A view beside its soft-key page in one active window, as the measurement screen shows them
// (the page first, as the screen builds it), so that the F keys reach the page's keys.
template <class View, class Page> struct Screen
{
    Screen()
    {
        page = new Page(&host);
        view = new View(page, &host);
        auto *layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        layout->addWidget(page);
        host.resize(320, 240);
        host.show();
        QApplication::setActiveWindow(&host);
    }

    bool active() { return QTest::qWaitForWindowActive(&host, 20000); }
    QTreeView *tree() const { return view->template findChild<QTreeView *>("treeView"); }
    QAbstractItemModel *model() const { return tree()->model(); }

    // The text cell of the row with the given text, searched through the whole tree.
    QModelIndex row(const QString &text, const QModelIndex &parent = {}) const
    {
        for (int r = 0; r < model()->rowCount(parent); ++r) {
            const QModelIndex name = model()->index(r, 0, parent);
            if (name.data().toString() == text)
                return name;
            const QModelIndex below = row(text, name);
            if (below.isValid())
                return below;
        }
        return {};
    }
    QModelIndex value(const QString &text) const { return row(text).siblingAtColumn(1); }
    bool editable(const QModelIndex &cell) const { return cell.flags() & Qt::ItemIsEditable; }

    // Every value cell of the tree.
    QModelIndexList valueCells(const QModelIndex &parent = {}) const
    {
        QModelIndexList cells;
        for (int r = 0; r < model()->rowCount(parent); ++r) {
            const QModelIndex name = model()->index(r, 0, parent);
            if (!model()->hasChildren(name) || name.siblingAtColumn(1).data().isValid())
                cells << name.siblingAtColumn(1);
            cells << valueCells(name);
        }
        return cells;
    }

    // Presses F2 where the panel's keys arrive, at the widget that has the focus; returns
    // whether it clicked "Edit". A key's shortcut clicks it after its 100 ms press animation;
    // a disabled key is given a second to show that it stays unclicked.
    bool pressEdit()
    {
        QSignalSpy clicked(page->m_editButton, &QAbstractButton::clicked);
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : tree(), Qt::Key_F2);
        return clicked.wait(page->m_editButton->isEnabled() ? 20000 : 1000);
    }
    // "Edit" pressed on the current cell: its editor as an E (null when none opened).
    template <class E> E *openEditor()
    {
        return pressEdit() ? qobject_cast<E *>(editor()) : nullptr;
    }
    // "Edit" pressed again: the editor commits as on Return and closes.
    bool commit()
    {
        return pressEdit()
            && QTest::qWaitFor(
                [this] {
                    return !editor();
                },
                20000);
    }
    // The open editor: the focus is inside the tree but not on the tree itself.
    QWidget *editor() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus != tree() && tree()->isAncestorOf(focus) ? focus : nullptr;
    }

    QWidget host;
    Page *page;
    View *view;
};

// The texts of a choice editor, in its order.
inline QStringList entries(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Runs press and returns the text of the first modal box seen while it runs (empty: none).
inline QString boxDuring(const std::function<void()> &press)
{
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&text] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (QLabel *label = box->findChild<QLabel *>())
                text = label->text();
        }
    });
    poll.start(20);
    press();
    return text;
}

// The instrument's engine, value objects and parser as the program builds them, over the
// simulated board; no transport is started. Build it once per process, in the main thread.
class InstrumentOnBoard
{
public:
    // Empty on success, else what failed.
    QString start()
    {
        m_board = std::make_unique<PowerBoard>();
        if (!m_board->start())
            return m_board->errorString();
        HeadlessOptions options; // free raw-socket and telnet ports
        options.rawPort = options.telnetPort = 0;
        m_instrument = std::make_unique<HeadlessInstrument>(options);
        m_parser =
            std::make_unique<zo4882::ZO4882ParserDelegate>(zo4882::ZO4882Parser::s_pSelf.load());
        m_parser->registerDictionary(&m_index, zo4882::NODE_SOURCE);
        return QString();
    }

    // Frees the instrument, then stops the board; empty when the board exited cleanly.
    QString stop()
    {
        m_parser.reset();
        m_instrument.reset();
        if (!m_board || m_board->stop())
            return QString();
        return m_board->errorString();
    }

    // One program message through the instrument's parser; its answer.
    QByteArray ask(const QByteArray &message)
    {
        m_parser->setAbort(false);
        const int n = m_parser->parse(zo4882::INTF_SOCKET, message.constData(), message.size(), 0);
        return QByteArray(m_parser->response(), n);
    }

    // Runs build while a model read from the board's model file, changed by edit, stands in for
    // the instrument's (views read the model once, when they are built); the instrument's model
    // and file are back afterwards. False when the edited model cannot be read.
    bool onEditedModel(
        const std::function<void(QByteArray &)> &edit, const std::function<void()> &build)
    {
        QFile file(m_board->root() + QStringLiteral("/usr/bin/model.info"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray original = file.readAll();
        file.close();
        QByteArray edited = original;
        edit(edited);
        ModelInformation *const instrumentModel = ModelInformation::s_pSelf;
        struct Restore
        {
            ~Restore()
            {
                ModelInformation::s_pSelf = model;
                QFile back(path);
                if (!back.open(QIODevice::WriteOnly) || back.write(original) != original.size())
                    qWarning("the board's model file could not be restored");
            }
            ModelInformation *model;
            QString path;
            const QByteArray &original;
        } restore { instrumentModel, file.fileName(), original };
        if (!file.open(QIODevice::WriteOnly) || file.write(edited) != edited.size())
            return false;
        file.close();
        ModelInformation model([] {
            ioc::MODELS_INFO report;
            report.modelCode = 4101;
            return report;
        });
        if (model.modelNames().size() != 1)
            return false;
        build();
        return true;
    }

    PowerBoard &board() { return *m_board; }

private:
    std::unique_ptr<PowerBoard> m_board;
    std::unique_ptr<HeadlessInstrument> m_instrument;
    const DictIndexNative m_index;
    std::unique_ptr<zo4882::ZO4882ParserDelegate> m_parser;
};

} // namespace settingsscreen
