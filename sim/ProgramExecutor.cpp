/*
 * Walks the step tree as a phase machine driven by command words, trigger events and time in µs
 * supplied by the caller. command and trigger move the run through its waiting phases. advance
 * fires whichever delay end or dwell end is due, and both lead on to nextStep. nextNode finds the
 * next step from a stack of frames, one per running program, each holding the nodes still to run
 * and the repeat state of its current node. Register memory is read whenever a value is needed, so
 * words changed mid-run take effect at their next read.
 */
#include "sim/ProgramExecutor.h"

#include <algorithm>

namespace sim {

namespace {
constexpr quint32 CmdStart = 0x1;
constexpr quint32 CmdAbort = 0x2;
constexpr quint32 CmdPause = 0x4;
constexpr quint32 CmdResume = 0x8;
constexpr quint32 CmdPulseStart = 0x20;
constexpr quint32 CmdMSync = 0x80;
// Bus trigger bit of the command word, passed on as the Bus trigger event.
constexpr quint32 CmdBus = 0x10000;

// Transient trigger sources of the trigger word.
constexpr quint32 SourceImmediate = 0x1;
constexpr quint32 SourceBus = 0x2;
constexpr quint32 SourceDigital2 = 0x20;
constexpr quint32 SourceMSync = 0x80;

// Caps a frame's pending list, which bounds how far descend appends.
constexpr int MaxPending = 4096; // a tree of the pool's 20,000 steps is far shallower

// Bit 31 of a loop or repeat count marks it as endless.
bool endless(quint32 count)
{
    return count & ProgramExecutor::Endless;
}
} // namespace

bool ProgramExecutor::isNodeAddress(quint32 address)
{
    const quint32 base = RegisterMemory::NodeBase;
    // Node slots lie 32 bytes apart from NodeBase, PoolSlots of them; NodeBase + 64 is slot 2,
    // while NodeBase + 65 is not a node.
    return address >= base && address < base + 32u * PoolSlots && (address - base) % 32 == 0;
}

// m_startTriggers is left alone, since it counts from construction.
void ProgramExecutor::reset()
{
    m_phase = Phase::Idle;
    m_paused = false;
    m_cutoff = false;
    m_sources = 0;
    m_head = 0;
    m_node = 0;
    m_applied = NoNode;
    m_loop = 0;
    m_frames.clear();
    m_stepsRun.clear();
}

void ProgramExecutor::command(quint32 word, qint64 nowUs)
{
    // Bits are taken in a fixed order: abort, start, pause, resume, then triggers. A trigger in
    // the same word as a start can therefore fire that start.
    if (word & CmdAbort)
        abort();
    if (word & (CmdStart | CmdPulseStart))
        start(nowUs);
    if (word & CmdPause)
        pause(nowUs);
    if (word & CmdResume)
        resume(nowUs);
    quint32 triggers = 0;
    if (word & CmdBus)
        triggers |= Bus;
    if (word & CmdMSync)
        triggers |= MSync;
    if (triggers)
        trigger(triggers, nowUs);
}

void ProgramExecutor::start(qint64 nowUs)
{
    // abort also clears a pause. m_applied is kept, so the previous levels hold until the new run
    // applies a step.
    abort();
    m_head = word(RegisterMemory::ProgramGroup);
    // The trigger sources are captured at start; later writes to trigger word 0 do not change the
    // armed run.
    m_sources = m_memory.trigger(0);
    m_loop = 0;
    m_phase = Phase::StartWait;
    if (m_sources & SourceImmediate)
        triggered(nowUs);
}

void ProgramExecutor::triggered(qint64 nowUs)
{
    // Counts every start that leaves the trigger wait, immediate ones included.
    ++m_startTriggers;
    const quint32 delay = m_memory.trigger(1);
    if (delay > 0) {
        m_phase = Phase::StartDelay;
        // The delay is in µs from trigger word 1; advance calls beginProgram once it is due.
        m_delayEnd = nowUs + delay;
        return;
    }
    beginProgram(nowUs);
}

void ProgramExecutor::beginProgram(qint64 nowUs)
{
    // A head that is not a node address ends the run at once through finish.
    if (!isNodeAddress(m_head)) {
        finish(nowUs);
        return;
    }
    Frame top;
    top.head = m_head;
    // A loop count of 0 runs one pass.
    top.loops = std::max<quint32>(word(m_head), 1);
    m_frames = { top };
    nextStep(nowUs);
}

void ProgramExecutor::abort()
{
    // m_node, m_applied and m_loop are kept, so the levels and status stay at the aborted step.
    m_phase = Phase::Idle;
    m_paused = false;
    m_frames.clear();
}

void ProgramExecutor::pause(qint64 nowUs)
{
    // Only a dwell or the start delay can be paused; in waits and idle a pause is ignored.
    if (m_paused || (m_phase != Phase::Dwell && m_phase != Phase::StartDelay))
        return;
    m_paused = true;
    m_pausedAt = nowUs;
}

void ProgramExecutor::resume(qint64 nowUs)
{
    if (!m_paused)
        return;
    m_paused = false;
    const qint64 stood = nowUs - m_pausedAt;
    // Both times shift by the paused span whichever phase was paused; pausing at 1000 and resuming
    // at 1500 moves a dwell end due at 2000 to 2500.
    m_stepStart += stood;
    m_delayEnd += stood;
}

void ProgramExecutor::trigger(quint32 triggers, qint64 nowUs)
{
    switch (m_phase) {
    case Phase::StartWait: {
        // The event must match a source armed at start; the immediate source has already fired
        // inside start.
        const bool bus = (triggers & Bus) && (m_sources & SourceBus);
        const bool msync = (triggers & MSync) && (m_sources & SourceMSync);
        const bool pin = (triggers & Digital2) && (m_sources & SourceDigital2);
        if (bus || msync || pin)
            triggered(nowUs);
        break;
    }
    case Phase::WaitBefore: {
        const quint32 waits = StepRecord::read(m_memory, m_node).operate;
        const bool msync = (triggers & MSync) && (waits & StepRecord::WaitMSync);
        const bool pin = (triggers & Digital2) && (waits & StepRecord::WaitDigital2);
        // The bus command continues any wait before a step; the other events continue only the
        // waits that name them.
        if ((triggers & Bus) || msync || pin)
            beginDwell(nowUs);
        break;
    }
    case Phase::WaitAfter: {
        const quint32 waits = StepRecord::read(m_memory, m_node).operate;
        // A cut-off continues this wait through setCutoff, not here.
        if ((triggers & Bus) || ((triggers & Input) && (waits & StepRecord::WaitInput)))
            nextStep(nowUs);
        break;
    }
    default:
        break;
    }
}

void ProgramExecutor::setCutoff(bool occurred, qint64 nowUs)
{
    m_cutoff = occurred;
    // A cut-off reported while a step that accepts one waits after its dwell continues the run.
    // One already present when the dwell ends skips the wait in endDwell.
    if (m_cutoff && m_phase == Phase::WaitAfter
        && (StepRecord::read(m_memory, m_node).operate & StepRecord::WaitCutoff))
        nextStep(nowUs);
}

std::optional<qint64> ProgramExecutor::nextEvent() const
{
    // While paused no event is due, so advance does nothing.
    if (m_paused)
        return std::nullopt;
    if (m_phase == Phase::StartDelay)
        return m_delayEnd;
    if (m_phase == Phase::Dwell)
        return m_stepStart + qint64(std::min<quint64>(dwellUs(), quint64(1) << 62));
    return std::nullopt;
}

void ProgramExecutor::advance(qint64 nowUs)
{
    // Several events can fall due in one call; each runs at its own due time rather than nowUs, so
    // a chain of short dwells keeps exact step times.
    while (const auto due = nextEvent()) {
        if (*due > nowUs)
            break;
        if (m_phase == Phase::StartDelay)
            beginProgram(*due);
        else
            endDwell(*due);
    }
}

quint64 ProgramExecutor::dwellUs() const
{
    // The dwell is read live from the applied step; 0 becomes 1 µs so that time always moves on.
    const StepRecord step = StepRecord::read(m_memory, m_applied);
    return std::max<quint64>(step.dwellUs, 1);
}

void ProgramExecutor::nextStep(qint64 nowUs)
{
    const quint32 node = nextNode();
    if (node == NoNode)
        finish(nowUs);
    else
        enterStep(node, nowUs);
}

quint32 ProgramExecutor::nextNode()
{
    // Each iteration takes one move: repeat the current node, take the next pending node, or start
    // another pass of the frame's program. MaxHops bounds a walk that finds no step.
    for (int hops = 0; hops < MaxHops && !m_frames.isEmpty(); ++hops) {
        Frame &f = m_frames.last();
        // repeat starts at 0, so a repeat count of 3 yields the node three times.
        if (f.node != NoNode && (endless(f.repeats) || f.repeat < f.repeats)) {
            ++f.repeat;
            const quint32 node = f.node;
            // A calling node pushes its callee, or is skipped past MaxDepth, and yields nothing
            // itself; a node whose record is not valid also yields nothing.
            if (!call(node) && StepRecord::read(m_memory, node).valid)
                return node;
            continue; // a called program was pushed, or the node runs nothing
        }
        f.node = NoNode;
        if (!f.pending.isEmpty()) {
            // descend follows the +20 links and pushes as it goes, so the last node pushed runs
            // next. After it, the chain under its +24 link is pushed, which gives an in-order
            // walk.
            f.node = f.pending.takeLast();
            f.repeat = 0;
            f.repeats = std::max<quint32>(word(f.node), 1);
            // A node's count word of 0 runs it once.
            descend(f, word(f.node + 24));
            continue;
        }
        // A frame that has made all its passes is popped, and the walk resumes in its caller.
        if (f.pass > 0 && !endless(f.loops) && f.pass >= f.loops) {
            m_frames.removeLast();
            continue;
        }
        ++f.pass;
        // Only the top program's pass is reported as the loop counter.
        if (m_frames.size() == 1)
            m_loop = f.pass;
        // Each pass starts again from the tree link in the head's +16 word.
        descend(f, word(f.head + 16));
        // Popping an empty tree at once keeps a program without steps from taking pass after pass.
        if (f.pending.isEmpty())
            m_frames.removeLast(); // an empty tree ends its program
    }
    // The frames are empty or MaxHops is spent, so the run has no next step.
    m_frames.clear();
    return NoNode;
}

bool ProgramExecutor::call(quint32 node)
{
    const quint32 head = word(node + 16);
    if (!isNodeAddress(head))
        return false;
    // Returning true here makes nextNode move on without running the calling node's own record.
    if (m_frames.size() >= MaxDepth)
        return true; // skipped: nothing pushed, the caller's walk goes on
    Frame callee;
    callee.head = head;
    callee.loops = std::max<quint32>(word(head), 1);
    m_frames.append(callee);
    return true;
}

void ProgramExecutor::descend(Frame &frame, quint32 node)
{
    // Stops at the first address that is not a node, or at the MaxPending cap.
    while (isNodeAddress(node) && frame.pending.size() < MaxPending) {
        frame.pending.append(node);
        node = word(node + 20);
    }
}

void ProgramExecutor::enterStep(quint32 node, qint64 nowUs)
{
    m_node = node;
    // Dropping the oldest entry keeps the record at StepsRunCapacity.
    if (m_stepsRun.size() >= StepsRunCapacity)
        m_stepsRun.pop_front();
    m_stepsRun.push_back({ nowUs, node, m_loop });
    // During a wait before, m_applied still names the previous step, so its levels hold until the
    // trigger.
    if (StepRecord::read(m_memory, node).operate & StepRecord::WaitBefore)
        m_phase = Phase::WaitBefore;
    else
        beginDwell(nowUs);
}

void ProgramExecutor::beginDwell(qint64 nowUs)
{
    m_applied = m_node;
    m_stepStart = nowUs;
    m_phase = Phase::Dwell;
}

void ProgramExecutor::endDwell(qint64 nowUs)
{
    const quint32 waits = StepRecord::read(m_memory, m_applied).operate;
    // The wait after is skipped when a cut-off has already occurred and the step accepts a
    // cut-off.
    if ((waits & StepRecord::WaitAfter) && !(m_cutoff && (waits & StepRecord::WaitCutoff))) {
        m_phase = Phase::WaitAfter;
        return;
    }
    nextStep(nowUs);
}

void ProgramExecutor::finish(qint64 nowUs)
{
    m_phase = Phase::Idle;
    m_frames.clear();
    // The tail is the node slot 64 bytes before the head, and its +16 word names the last step.
    const quint32 tail = m_head - 64;
    if (!isNodeAddress(m_head) || !isNodeAddress(tail))
        return;
    const quint32 last = word(tail + 16);
    // Without a valid last step, the levels of the step applied last stay in force.
    if (!isNodeAddress(last) || !StepRecord::read(m_memory, last).valid)
        return;
    // The status block keeps naming the step the run ended in (the engine writes its levels
    // back and reports its number); the last step's levels apply.
    m_applied = last;
    m_stepStart = nowUs;
}

StepRecord ProgramExecutor::appliedStep(qint64 nowUs, bool rampOnCp) const
{
    // NoNode, as after reset, gives a default record.
    if (m_applied == NoNode)
        return StepRecord();
    const StepRecord step = StepRecord::read(m_memory, m_applied);
    // While paused the ramp position stays at the moment of the pause.
    const qint64 at = m_paused ? m_pausedAt : nowUs;
    // A negative elapsed time, now before the step start, counts as 0.
    return step.rampedAt(quint64(std::max<qint64>(at - m_stepStart, 0)), rampOnCp);
}

quint32 ProgramExecutor::statusBits() const
{
    quint32 bits = 0;
    if (m_phase != Phase::Idle)
        bits |= StatusRunning;
    // Running covers every phase but idle. Waiting covers only the trigger waits, not the start
    // delay or the dwell.
    if (m_phase == Phase::StartWait || m_phase == Phase::WaitBefore || m_phase == Phase::WaitAfter)
        bits |= StatusWaiting;
    return bits;
}

} // namespace sim
