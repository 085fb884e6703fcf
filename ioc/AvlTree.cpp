/*
 * Keeps a program's steps in an AVL tree ordered by step number; each step also has a node address
 * that the controller follows. The tree creates three fixed steps: a head whose data address
 * tracks the current root, a tail pointing at the last step, and that last step. Insertion and
 * removal use recursive helpers that return the new subtree root and report through a flag whether
 * its height changed, so each caller can adjust its balance code or rotate. takeStepSet() gathers
 * records in controller order, and transferTo() turns them into messages for the writer.
 */
#include "ioc/AvlTree.h"

#include "ioc/WriterLink.h"

namespace ioc {

namespace {

// Balance codes of a step.
constexpr int LeftHigher = 0;
constexpr int Even = 1;
constexpr int RightHigher = 2;

// Held from taking a step set until the writer has queued it, so that sets taken one after the
// other are sent in that order. Lock order: this, then the program step mutex.
platform::OrderedMutex &handOverMutex()
{
    // A function-local static is built once on first use, thread-safely since C++11, so every tree
    // shares this one mutex.
    static platform::OrderedMutex mutex(platform::LockRank::StepHandOver, "step hand-over mutex");
    return mutex;
}

} // namespace

AvlTree::AvlTree(QObject *parent)
    : QObject(parent)
{
    // Allocation order tail, last step, head: the controller finds tail and last step 64 and 32
    // bytes below the head's node when the three slots are consecutive.
    auto *tail = new ProgramStep(1);
    // Each allocation is tried only if the previous one succeeded. On failure the steps already
    // made are freed and none is assigned to the members.
    auto *lastStep = tail ? new ProgramStep(1) : nullptr;
    auto *head = lastStep ? new ProgramStep(1) : nullptr;
    if (!head) {
        delete lastStep;
        delete tail;
        return;
    }
    m_tail = tail;
    m_lastStep = lastStep;
    m_head = head;
    // The tail's data record points at the last step's node.
    m_tail->setDataAddress(m_lastStep->nodeAddress());
}

AvlTree::~AvlTree()
{
    // Tree steps are freed first, then the three fixed steps. Deleting the null pointers left by a
    // failed constructor does nothing.
    destroy(m_root);
    delete m_head;
    delete m_tail;
    delete m_lastStep;
}

quint32 AvlTree::getRootAddress() const
{
    // 0 means the constructor could not allocate the fixed steps.
    return m_head ? m_head->nodeAddress() : 0;
}

int AvlTree::insert(unsigned number, ProgramStep **inserted)
{
    // Allocate before touching the tree, so that a full pool leaves nodes and marks as they were.
    ProgramStep *step = m_head ? new ProgramStep(number) : nullptr;
    // inserted receives the new step, or null on failure, so callers can read it in both cases.
    if (inserted)
        *inserted = step;
    if (!step)
        return MemoryError;
    attach(step);
    return 0;
}

bool AvlTree::insertStep(ProgramStep *step)
{
    // Once attached, the destructor frees the step with the other nodes. When false is returned,
    // the step is not in the tree.
    if (!step || !m_head)
        return false;
    attach(step);
    return true;
}

bool AvlTree::remove(unsigned number)
{
    bool found = false;
    bool shrank = false;
    // removeAt() returns the new subtree root. setRoot() also moves the head's data address to it.
    ProgramStep *root = removeAt(m_root, number, found, shrank);
    // When nothing matched, the tree is unchanged and the head is left alone.
    if (found)
        setRoot(root);
    return found;
}

ProgramStep *AvlTree::search(unsigned number) const
{
    ProgramStep *node = m_root;
    // With repeated numbers, this returns the first match on the path down from the root.
    while (node && node->m_stepNumber != number)
        node = number < node->m_stepNumber ? node->m_left : node->m_right;
    return node;
}

void AvlTree::renumber(int first, int delta)
{
    if (first < 0)
        return;
    QVector<ProgramStep *> steps;
    collect(m_root, steps);
    // collect() yields steps in ascending order, so the scan stops at the first step numbered
    // first. If no step has that number, nothing changes.
    int i = 0;
    while (i < steps.size() && steps[i]->m_stepNumber != unsigned(first))
        ++i;
    if (i == steps.size())
        return;
    // qint64 keeps first + delta from overflowing, and a negative start is clamped to 0. Example:
    // steps 1, 2, 3, 5 with renumber(2, 1) become 1, 3, 4, 5; the counter runs on from 3 and also
    // closes gaps.
    const qint64 start = qint64(first) + delta;
    unsigned counter = start < 0 ? 0 : unsigned(start);
    for (; i < steps.size(); ++i)
        steps[i]->m_stepNumber = counter++;
}

QList<unsigned> AvlTree::getSetpsList() const
{
    QVector<ProgramStep *> steps;
    collect(m_root, steps);
    QList<unsigned> numbers;
    // The numbers come out ascending, duplicates included.
    numbers.reserve(steps.size());
    for (const ProgramStep *step : qAsConst(steps))
        numbers.append(step->m_stepNumber);
    return numbers;
}

int AvlTree::count() const
{
    QVector<ProgramStep *> steps;
    // Counts by a full traversal, so time and memory grow with the number of steps.
    collect(m_root, steps);
    return steps.size();
}

int AvlTree::makeSteadyProgram()
{
    // Both steps are allocated before either joins the tree; step 2 first, so it becomes the root.
    auto *step2 = m_head ? new ProgramStep(2) : nullptr;
    auto *step1 = step2 ? new ProgramStep(1) : nullptr;
    if (!step1) {
        delete step2;
        return MemoryError;
    }
    // The two steps are added to whatever the tree already holds; nothing is cleared first.
    attach(step2);
    attach(step1);
    m_head->setLoop(0xFFFFFFFF);
    step1->setTime(ProgramStep::MaxTime);
    step2->setTime(ProgramStep::MaxTime);
    return 0;
}

QVector<StepSetItem> AvlTree::takeStepSet()
{
    QVector<StepSetItem> items;
    if (!m_head)
        return items;
    // Order: head, then steps in ascending number, then a marker item with statusRead set when any
    // step exists, then tail and last step. A step with no records adds no item.
    appendRecords(m_head, items);
    QVector<ProgramStep *> steps;
    collect(m_root, steps);
    for (ProgramStep *step : qAsConst(steps))
        appendRecords(step, items);
    if (m_root)
        items.append(StepSetItem { true, {} });
    appendRecords(m_tail, items);
    appendRecords(m_lastStep, items);
    return items;
}

void AvlTree::transferTo(WriterLink &writer)
{
    if (!m_head)
        return;
    // Held from taking the set until the writer has it, so a second caller cannot send a later set
    // ahead of this one.
    platform::OrderedLocker order(&handOverMutex());
    QVector<StepSetItem> items;
    {
        // The tree lock covers only taking the records. Building messages and calling the writer
        // happen after it is released.
        platform::OrderedLocker steps(&ProgramStep::treeMutex());
        items = takeStepSet();
    }
    QVector<WriterLink::StepMessage> messages;
    messages.reserve(items.size());
    for (const StepSetItem &item : qAsConst(items))
        messages.append({ item.statusRead, ProgramStep::messageWords(item.records) });
    // getRootAddress() is the head's node address, not the root step's.
    writer.transferProgram(getRootAddress(), messages);
}

ProgramStep *AvlTree::insertAt(ProgramStep *node, ProgramStep *step, bool &grew)
{
    // Returns the subtree's new root and sets grew when its height rose by one.
    if (!node) {
        grew = true;
        return step;
    }
    bool childGrew = false;
    // Equal numbers go left, so a duplicate ends up before the existing step in ascending order.
    if (node->m_stepNumber < step->m_stepNumber) {
        node->setRightChild(insertAt(node->m_right, step, childGrew));
        grew = false;
        if (childGrew) {
            // A taller right side evens a left-heavy node, or tips an even node right so the
            // parent must check its own balance. An already right-heavy node is rotated back to
            // its old height.
            if (node->m_balance == LeftHigher) {
                node->m_balance = Even;
            } else if (node->m_balance == Even) {
                node->m_balance = RightHigher;
                grew = true;
            } else {
                node = rebalanceRightGrew(node);
            }
        }
    } else {
        node->setLeftChild(insertAt(node->m_left, step, childGrew));
        grew = false;
        if (childGrew) {
            if (node->m_balance == RightHigher) {
                node->m_balance = Even;
            } else if (node->m_balance == Even) {
                node->m_balance = LeftHigher;
                grew = true;
            } else {
                node = rebalanceLeftGrew(node);
            }
        }
    }
    return node;
}

ProgramStep *AvlTree::removeAt(ProgramStep *node, unsigned number, bool &found, bool &shrank)
{
    // found is only ever set to true, so the caller must initialise it to false.
    shrank = false;
    if (!node)
        return nullptr;
    if (number == node->m_stepNumber) {
        found = true;
        // With one child or none, that child, possibly null, takes the node's place.
        if (!node->m_left || !node->m_right) {
            ProgramStep *child = node->m_left ? node->m_left : node->m_right;
            delete node;
            shrank = true;
            return child;
        }
        // Two children: this node takes over its predecessor, whose own node leaves the tree.
        // Detaching by pointer keeps the right payload even when numbers repeat.
        ProgramStep *predecessor = nullptr;
        bool leftShrunk = false;
        node->setLeftChild(detachMax(node->m_left, predecessor, leftShrunk));
        node->m_stepNumber = predecessor->m_stepNumber;
        node->takePayload(*predecessor);
        delete predecessor;
        shrank = leftShrunk;
        // Detaching shortened the left side, so the balance is updated as for any left shrink.
        return leftShrunk ? leftShrank(node, shrank) : node;
    }
    bool childShrank = false;
    if (number < node->m_stepNumber) {
        node->setLeftChild(removeAt(node->m_left, number, found, childShrank));
        return childShrank ? leftShrank(node, shrank) : node;
    }
    node->setRightChild(removeAt(node->m_right, number, found, childShrank));
    return childShrank ? rightShrank(node, shrank) : node;
}

ProgramStep *AvlTree::detachMax(ProgramStep *node, ProgramStep *&max, bool &shrank)
{
    // The rightmost node is the maximum. Its left child takes its place, and the node is handed
    // back through max, not deleted.
    if (!node->m_right) {
        max = node;
        shrank = true;
        return node->m_left;
    }
    bool childShrank = false;
    node->setRightChild(detachMax(node->m_right, max, childShrank));
    shrank = false;
    return childShrank ? rightShrank(node, shrank) : node;
}

ProgramStep *AvlTree::leftShrank(ProgramStep *node, bool &shrank)
{
    // The left side is one shorter. A left-heavy node becomes even and the height drops; an even
    // node becomes right-heavy and keeps its height; a right-heavy node is rotated, and the
    // rotation sets shrank.
    if (node->m_balance == LeftHigher) {
        node->m_balance = Even;
        shrank = true;
        return node;
    }
    if (node->m_balance == Even) {
        node->m_balance = RightHigher;
        shrank = false;
        return node;
    }
    return rebalanceRightWither(node, shrank);
}

ProgramStep *AvlTree::rightShrank(ProgramStep *node, bool &shrank)
{
    // Mirror of leftShrank(), for a shorter right side.
    if (node->m_balance == RightHigher) {
        node->m_balance = Even;
        shrank = true;
        return node;
    }
    if (node->m_balance == Even) {
        node->m_balance = LeftHigher;
        shrank = false;
        return node;
    }
    return rebalanceLeftWither(node, shrank);
}

ProgramStep *AvlTree::rebalanceLeftGrew(ProgramStep *node)
{
    ProgramStep *left = node->m_left;
    // Called only when node was left-heavy and its left side grew. The left-left case takes a
    // single right rotation; the left-right case takes the double rotation.
    if (left->m_balance == LeftHigher) {
        // left's right subtree moves under node, which keeps the order left < that subtree < node.
        node->setLeftChild(left->m_right);
        left->setRightChild(node);
        node->m_balance = Even;
        left->m_balance = Even;
        return left;
    }
    return rotateDoubleLeftRight(node);
}

ProgramStep *AvlTree::rebalanceRightGrew(ProgramStep *node)
{
    ProgramStep *right = node->m_right;
    if (right->m_balance == RightHigher) {
        node->setRightChild(right->m_left);
        right->setLeftChild(node);
        node->m_balance = Even;
        right->m_balance = Even;
        return right;
    }
    return rotateDoubleRightLeft(node);
}

ProgramStep *AvlTree::rebalanceLeftWither(ProgramStep *node, bool &shrank)
{
    ProgramStep *left = node->m_left;
    // A right-heavy left child needs the double rotation, which always lowers the height by one.
    if (left->m_balance == RightHigher) {
        shrank = true;
        return rotateDoubleLeftRight(node);
    }
    node->setLeftChild(left->m_right);
    left->setRightChild(node);
    // With left even, the single rotation keeps the subtree height, so the parent sees no shrink.
    // With left left-heavy, both nodes end even and the height drops by one.
    if (left->m_balance == Even) {
        left->m_balance = RightHigher; // node stays left-higher
        shrank = false;
    } else {
        node->m_balance = Even;
        left->m_balance = Even;
        shrank = true;
    }
    return left;
}

ProgramStep *AvlTree::rebalanceRightWither(ProgramStep *node, bool &shrank)
{
    ProgramStep *right = node->m_right;
    // Mirror of rebalanceLeftWither(): a left-heavy right child needs the double rotation.
    if (right->m_balance == LeftHigher) {
        shrank = true;
        return rotateDoubleRightLeft(node);
    }
    node->setRightChild(right->m_left);
    right->setLeftChild(node);
    if (right->m_balance == Even) {
        right->m_balance = LeftHigher; // node stays right-higher
        shrank = false;
    } else {
        node->m_balance = Even;
        right->m_balance = Even;
        shrank = true;
    }
    return right;
}

ProgramStep *AvlTree::rotateDoubleLeftRight(ProgramStep *node)
{
    ProgramStep *left = node->m_left;
    ProgramStep *middle = left->m_right;
    // middle becomes the subtree root. Its left subtree moves to left's right, and its right
    // subtree moves to node's left.
    left->setRightChild(middle->m_left);
    middle->setLeftChild(left);
    node->setLeftChild(middle->m_right);
    middle->setRightChild(node);
    // Both lines read middle's old balance code, so middle is reset last. A left-heavy middle
    // leaves node right-heavy, a right-heavy middle leaves left left-heavy, and an even middle
    // leaves both even.
    node->m_balance = middle->m_balance == LeftHigher ? RightHigher : Even;
    left->m_balance = middle->m_balance == RightHigher ? LeftHigher : Even;
    middle->m_balance = Even;
    return middle;
}

ProgramStep *AvlTree::rotateDoubleRightLeft(ProgramStep *node)
{
    ProgramStep *right = node->m_right;
    ProgramStep *middle = right->m_left;
    right->setLeftChild(middle->m_right);
    middle->setRightChild(right);
    node->setRightChild(middle->m_left);
    middle->setLeftChild(node);
    // Mirror of the left-right case: a right-heavy middle leaves node left-heavy, and a left-heavy
    // middle leaves right right-heavy.
    node->m_balance = middle->m_balance == RightHigher ? LeftHigher : Even;
    right->m_balance = middle->m_balance == LeftHigher ? RightHigher : Even;
    middle->m_balance = Even;
    return middle;
}

void AvlTree::collect(ProgramStep *node, QVector<ProgramStep *> &out)
{
    if (!node)
        return;
    // In-order traversal, so out ends up in ascending step number.
    collect(node->m_left, out);
    out.append(node);
    collect(node->m_right, out);
}

void AvlTree::destroy(ProgramStep *node)
{
    if (!node)
        return;
    // Children are freed before their parent, so no node is read after it is deleted.
    destroy(node->m_left);
    destroy(node->m_right);
    delete node;
}

void AvlTree::appendRecords(ProgramStep *step, QVector<StepSetItem> &out)
{
    QVector<StepRecord> records = step->takeRecords();
    // Only a step with records produces an item.
    if (!records.isEmpty())
        out.append(StepSetItem { false, records });
}

void AvlTree::attach(ProgramStep *step)
{
    bool grew = false;
    // insertAt() may rotate a new node into the root, so the result always goes through setRoot().
    setRoot(insertAt(m_root, step, grew));
}

void AvlTree::setRoot(ProgramStep *root)
{
    // Every change of root goes through here, so the head's data address follows the root.
    m_root = root;
    // An empty program's head runs its own data record again, never a freed node.
    m_head->setDataAddress(root ? root->nodeAddress() : m_head->ownDataAddress());
}

} // namespace ioc
