#!/usr/bin/env python3
"""Writes the structure-aware fuzz targets' scripted seeds into their corpora, and their
dictionaries (<target>.dict: whole steps of a script and the program-message pieces that reach
the block and overrun rules), beside them:
    python3 tests/remote/fuzz/seeds.py
Each seed is a script in its target's own input layout (see the comment at the top of
fuzz_rpc.cpp, fuzz_usbtmc.cpp, fuzz_stream.cpp and fuzz_hislip.cpp), built here from named
steps so that a reader sees what it drives; a change of a layout is a change here too. Seeds
are written over those of the same name; other files in the corpora (inputs kept from finds)
are left alone."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# fuzz_rpc: first byte below 0x80, then calls. Each call: an operation byte (0: VXI-11 core,
# 2: abort channel, 3: portmapper), its fields, and a last byte that may cut the record short.
# Long data are spaces: read as calls where a mutation shifts them, spaces are cheap ones
# (digits would be device clears, each of which yields the thread).
class Rpc:
    PROCS = [0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 25, 26]
    END, WAIT_LOCK = 0x08, 0x01

    @staticmethod
    def core(proc, args, answer=8, cut=0):
        # Procedure pick, the size of the answer to a query (two bytes; 0xFF for 50000), the
        # credential (AUTH_NULL), the arguments, and the bytes cut off the record's end.
        size = b'\xff' if answer == 50000 else bytes([0, answer - 1])
        return bytes([0, Rpc.PROCS.index(proc)]) + size + b'\0' + args + Rpc.cut(cut)

    @staticmethod
    def cut(n):
        return bytes([0xC0 | n if n else 0])

    @staticmethod
    def create_link(lock=False, timeout=0):
        # Client id, lockDevice, lock timeout (index into 0,1,2,3,65536,2^32-1), name "inst0".
        return Rpc.core(10, struct.pack('>I', 1) + bytes([lock, timeout, 0, 0]))

    @staticmethod
    def write(data, end=True, link=0, io=0, lock=0, wait=False, answer=8, cut=0):
        # Link pick, I/O and lock timeouts, flags, the data (one length byte, or 0xFF for 4200
        # bytes), an honest opaque length.
        flags = (Rpc.END if end else 0) | (Rpc.WAIT_LOCK if wait else 0)
        assert len(data) < 256 or len(data) == 4200
        size = b'\xff' if len(data) == 4200 else bytes([0, len(data)])
        return Rpc.core(11, bytes([link, io, lock, flags]) + size + data + b'\0', answer, cut)

    @staticmethod
    def read(size=256, link=0, term=None, cut=0):
        flags = 0x80 if term is not None else 0
        args = bytes([link]) + struct.pack('>I', size) + bytes([1, 0, flags, term or 0])
        return Rpc.core(12, args, cut=cut)

    @staticmethod
    def generic(proc, link=0, flags=0, cut=0):  # read_stb, trigger, clear, remote, local
        return Rpc.core(proc, bytes([link, flags, 0, 0]), cut=cut)

    @staticmethod
    def lock(link=0, wait=False, timeout=0):
        return Rpc.core(18, bytes([link, int(wait), timeout]))

    @staticmethod
    def unlock(link=0):
        return Rpc.core(19, bytes([link]))

    @staticmethod
    def destroy(link=0):
        return Rpc.core(23, bytes([link]))

    @staticmethod
    def enable_srq(handle, link=0):
        return Rpc.core(20, bytes([link, 1, len(handle)]) + handle + b'\0')

    @staticmethod
    def create_intr_chan(family=1):
        # Host address, port, program and version, then a family other than TCP.
        return Rpc.core(25, struct.pack('>IIII', 0x7F000001, 1024, 395185, 1) + bytes([family - 1]))

    @staticmethod
    def abort(link=0, cut=0):
        return bytes([2, 1, 0, link]) + Rpc.cut(cut)

    @staticmethod
    def getport(version=0, proc=3, cut=0):
        return bytes([3, proc * 3 + version, 0]) + struct.pack('>I', 395183) + b'\1\0' \
            + struct.pack('>I', 0) + Rpc.cut(cut)

    @staticmethod
    def script(*calls):
        return b'\0' + b''.join(calls)


def rpc_seeds():
    r = Rpc
    link = r.create_link()
    return {
        'script_query': r.script(link, r.write(b'*IDN?\n'), r.read(), r.destroy()),
        # An answer read in pieces (3 bytes, up to a term character, none), then a long one.
        'script_read_pieces': r.script(link, r.write(b'*IDN?\n', end=True), r.read(size=3),
                                      r.read(size=50, term=ord('a')), r.read(size=0x80000000),
                                      r.write(b'*IDN?\n', answer=50000), r.read(size=65536)),
        # Unterminated writes fill the link past its input buffer: -363, then a message runs.
        'script_overrun': r.script(link, *[r.write(b'VOLT 1' + b' ' * 244, end=False)] * 17,
                                   r.write(b'*IDN?\n'), r.read()),
        # Lines cut anywhere by the writes, far more than the link's input together: all run.
        'script_lines_past_the_input': r.script(
            link, *[r.write(b'T 1\n' + b'VOLT 1\n' * 34 + b'VOL', end=False)] * 20,
            r.write(b'T 1\n*IDN?\n'), r.read()),
        # A block header beyond the link refused without END, an empty END, whole messages.
        'script_refused_empty_end': r.script(link, r.write(b'*ESE #9100000000', end=False),
                                             r.write(b''), r.write(b'*IDN?\n'), r.read(),
                                             r.write(b'*IDN?\n'), r.read()),
        # The refused message's tail arrives in pieces, its terminator in the last one.
        'script_refused_tail': r.script(link, r.write(b'*ESE #9100000000 1', end=False),
                                        r.write(b' ' * 200, end=False),
                                        r.write(b'3\n*IDN?\n', end=False), r.read()),
        # An honest block longer than the link, newlines in its data, then END.
        'script_honest_block': r.script(link, r.write(b'CURR #45000', end=False),
                                        r.write(b'\nINP ON\n' + b' ' * 200, end=False),
                                        r.write(b' ' * 200 + b'\n'), r.write(b'INP?\n'),
                                        r.read()),
        # Refused headers after whole messages and after each other in one write.
        'script_block_loop': r.script(link, r.write(
            b'*ESE #9100000000\n*ESE #15abcde\n*IDN?;#44097abc\n#9999999999\n*CLS\n'), r.read()),
        # Data longer than a link takes, an unknown link, timeouts out of range, arguments cut
        # short; a write refused while another link holds the lock.
        'script_write_refusals': r.script(link, r.write(b' ' * 4200), r.write(b'x\n', link=0xF3),
                                          r.write(b'x\n', io=4), r.write(b'x\n', lock=5),
                                          r.write(b'*IDN?\n', cut=6), r.read(), link, r.lock(),
                                          r.write(b'*IDN?\n', link=1), r.unlock(),
                                          r.write(b'*IDN?\n', link=1), r.read(link=1)),
        # A message over the input in pieces: the write that overflows is refused and ends it
        # (a client stops there), so the pieces after it make a message of their own; again
        # with a terminator in a later piece. The next one runs.
        'script_overlong_pieces': r.script(
            link, *[r.write(b'CURR 1;' + b' ' * 240, end=False)] * 17,
            r.write(b' ' * 200, end=False), r.write(b';*IDN?', end=True),
            *[r.write(b'VOLT 1;' + b' ' * 240, end=False)] * 17, r.write(b';*ESE 1\n', end=False),
            r.write(b'*IDN?\n'), r.read()),
        # Writes refused in the middle of a message (data over the receive size, a timeout out
        # of range): each ends the message, and the next write begins a new one.
        'script_refusal_mid_message': r.script(link, r.write(b'*ESE 1;', end=False),
                                               r.write(b' ' * 4200, end=False),
                                               r.write(b'*IDN?\n'), r.read(),
                                               r.write(b'*ESE 2;', end=False),
                                               r.write(b';*ESE?\n', io=4), r.write(b'*ESE?\n'),
                                               r.read()),
        # The splitter's cases: control bytes before and between messages, empty messages, a
        # '#' that starts no block, blocks that fit, one cut by the end of a write and completed
        # by the next, more messages than one cut takes, an unterminated last one with END.
        'script_splitter': r.script(link, r.write(b'\r\n\n*CLS\n\n#0\n*ESE #15ab\ncd\n#x\n'
                                                  + b'*CLS\n' * 17 + b'*ESE #3', end=False),
                                    r.write(b'12abc\n*ESE #2', end=False), r.write(b'1'),
                                    r.write(b'*IDN?\n*IDN?'), r.read(), r.read()),
        # A second link writes while the first holds the lock, with and without waiting.
        # (Lock timeouts of 0 ms: a wait is tried and ends at once, no time spent sleeping.)
        'script_lock_waits': r.script(link, link, r.lock(link=0), r.write(b'*IDN?\n', link=1),
                                      r.write(b'*IDN?\n', link=1, wait=True),
                                      r.lock(link=1, wait=True), r.unlock(link=0),
                                      r.unlock(link=0), r.write(b'*IDN?\n', link=1),
                                      r.read(link=1), r.create_link(lock=True)),
        # The status byte with an answer waiting; clear, trigger, remote and local between
        # writes and reads; calls cut short; a service request handle, an interrupt channel of
        # another family, the abort channel.
        'script_device_control': r.script(
            link, r.write(b'*IDN?\n'), r.generic(13), r.write(b'*OPC?\n'), r.generic(15),
            r.write(b'*IDN?\n'), r.generic(14), r.generic(16), r.generic(17), r.generic(13),
            r.generic(13, cut=4), r.read(cut=4), r.read(), r.enable_srq(b'handle'),
            r.create_intr_chan(), r.abort(), r.abort(link=0xF5), r.abort(cut=4), r.destroy(),
            r.destroy()),
        'script_getport': r.script(r.getport(0), r.getport(1), r.getport(2), r.getport(0, proc=4),
                                   r.getport(2, proc=0), r.getport(1, cut=8)),
    }


# fuzz_usbtmc: operations, each one byte and its fields.
class Tmc:
    OUT, REQUEST_IN, TRIGGER = 0, 2, 3  # picks of the MsgID

    @staticmethod
    def transfer(msg, data=b'', tag=1, attributes=0, term=0, size=None, extra=0):
        # Fields: MsgID pick, bTag, inverse (0xF0 in the third: the fourth is the inverse), data
        # length (13 bits) and size mode (0 honest, 5 more than held, 6 half, 7 any), then
        # mode-dependent bytes, attributes and the term character.
        mode, f6 = 0, extra
        if size == 'more':
            mode = 5
        elif size == 'half':
            mode = 6
        elif isinstance(size, int):
            mode = 7
        n = len(data)
        fields = [msg, tag, 0, 0, n & 0xFF, (n >> 8) | mode << 5, f6, 0, attributes, term]
        if isinstance(size, int):
            fields[6:10] = list(struct.pack('<I', size))
        return bytes([0] + fields) + data

    @staticmethod
    def message(text, eom=True, tag=1, size=None):
        return Tmc.transfer(Tmc.OUT, text, tag, attributes=int(eom), size=size)

    @staticmethod
    def request(size, tag=2, term=None):
        # A size below 256 is carried by filler data (an honest size); a larger one shares the
        # field bytes 6 to 9 with the attributes and the term character.
        if size >= 256:
            return Tmc.transfer(Tmc.REQUEST_IN, tag=tag, size=size)
        return Tmc.transfer(Tmc.REQUEST_IN, b'\0' * size, tag, attributes=2 if term else 0,
                            term=term or 0)

    @staticmethod
    def raw(data):
        return b'\1' + struct.pack('<H', len(data)) + data

    @staticmethod
    def answer(text):
        return b'\2' + struct.pack('<H', len(text)) + text

    BULK_IN, CLEAR = b'\3', b'\4'

    REQUESTS = [1, 2, 3, 4, 5, 6, 7, 64, 128, 160, 161, 162]

    @staticmethod
    def control(request, value=0, length=24):
        pick = Tmc.REQUESTS.index(request) if request in Tmc.REQUESTS else request
        return b'\5' + bytes([pick]) + struct.pack('<HH', value, length)


def tmc_seeds():
    t = Tmc
    idn = b'ZO,Vek3r,12345,1.0.0\n'
    # A header with data: id, tag, inverse, 0, size, attributes, term, 0, 0.
    def header(msg, tag, size, attributes=0, inverse=None):
        inv = (~tag & 0xFF) if inverse is None else inverse
        return bytes([msg, tag, inv, 0]) + struct.pack('<I', size) + bytes([attributes, 0, 0, 0])

    return {
        'script_query_bulk_in': t.message(b'*IDN?\n') + t.request(64) + t.answer(idn) + t.BULK_IN,
        # Answers cut by a small request and by the term character; Bulk-IN with nothing held.
        'script_bulk_in': t.BULK_IN + t.message(b'*IDN?\n') + t.answer(b'1\n2\n3\n' + idn)
        + t.request(100, term=ord('\n')) + t.BULK_IN * 3 + t.request(5) + t.BULK_IN * 6
        + t.request(0xFFFFFFFF) + t.answer(idn) + t.BULK_IN,
        # A message in three transfers, the last with EOM; one without EOM left held.
        'script_partial': t.message(b'VOLT ', eom=False) + t.message(b'1;', eom=False)
        + t.message(b'*OPC?\n') + t.message(b'CURR 2', eom=False, tag=9) + t.CLEAR,
        # Trigger and clear with an answer held; new input drops an unread answer.
        'script_trigger_clear': t.answer(idn) + t.transfer(t.TRIGGER, tag=5) + t.answer(idn)
        + t.message(b'*TRG\n') + t.answer(idn) + t.CLEAR + t.BULK_IN,
        # Refusals: short transfer, broken inverse, unknown MsgID, a header announcing more
        # than its transfer holds, an empty read.
        'script_refusals': t.raw(b'\1\1\xfe')
        + t.raw(header(1, 3, 6, 1, inverse=3) + b'*RST\n\0\0\0') + t.raw(header(0x7E, 4, 0))
        + t.message(b'*IDN?\n', size='more')
        + t.message(b'*IDN?\n*IDN?\n', size='half') + t.raw(b'') + t.message(b'*CLS\n'),
        # A full read of a message longer than the input buffer, completed by the next read:
        # -363; then a full read whose transfer ends short of its size.
        'script_overflow': t.transfer(t.OUT, b'A' * 8180, tag=6, size=8200)
        + t.raw(b'B' * 20) + t.transfer(t.OUT, b'C' * 8180, tag=7, size=9000)
        + t.raw(b'D' * 20) + t.message(b'*IDN?\n'),
        'script_class_requests': b''.join(t.control(r) for r in Tmc.REQUESTS + [0xF3])
        + t.message(b'*IDN?\n', tag=8) + t.control(2, value=8) + t.control(64, value=1, length=3),
    }


# fuzz_stream: read size, message budget and END, then the stream (third byte 0x80 and up) or a
# token script (below 0x80).
def stream(text, chunk=61, budget=16, end=True):
    return bytes([chunk - 1, (budget - 1) | (0x10 if end else 0), 0x80]) + text


# The same stream as a transport's pieces (second byte 0x20): each behind the held input, with
# END on each or the last, and with refuse_some every fifth piece one larger than the transport
# takes.
def pieces(text, piece=250, end=True, end_each=False, refuse_some=False):
    mode = 0x0f | 0x20 | (0x10 if end else 0) | (0x40 if end_each else 0) \
        | (0x80 if refuse_some else 0)
    return bytes([piece - 1, mode, 0x80]) + text


def grammar(tokens, chunk=61, budget=16, end=True):
    return bytes([chunk - 1, (budget - 1) | (0x10 if end else 0), 0]) + bytes(tokens)


def stream_seeds():
    header, space, newline, block, indefinite = 0, 1, 4, 8, 9
    return {
        # An honest block longer than the buffer, newlines in its data: refused whole.
        'raw_honest_block': stream(b'CURR #3300' + (b'\nINP ON\n' + b'x' * 92) * 3
                                   + b'\n*IDN?\n'),
        'raw_lying_header': stream(b'*ESE #9100000000\n*IDN?\n', chunk=7),
        'raw_lying_header_end': stream(b'*ESE #9100000000', budget=2),
        # An overrun whose discarded text holds blocks: their data cannot end the discard.
        'raw_overrun_blocks': stream(b'DISP:TEXT "' + b'y' * 250 + b'",#15ab\ncd,#3010\n\n'
                                     b'ab\ncdefgh,#2x\n#0\n*IDN?\n', chunk=13),
        # More messages than the splitter cuts at once, and a budget of two.
        'raw_many_messages': stream(b'*CLS\n' * 20 + b'*IDN?\n', chunk=97),
        'raw_budget': stream(b'*CLS\n' * 6 + b'*IDN?', budget=2, end=False),
        'raw_controls': stream(b'\r\n\r\n\t*IDN?\r\n\x01\x02\n*OPC?\n#', chunk=3),
        # Lines cut anywhere by pieces that hold far more than the input together; a block
        # holding newlines across two pieces; lines in pieces some of which are refused whole.
        'pieces_many_lines': pieces(b'CURR 0.1\n' * 120 + b'*IDN?\n'),
        'pieces_block_across': pieces(b'CURR 1\n' * 30 + b'DATA #3100' + b'ab\ncd\n' * 20
                                      + b'\n' + b'CURR 2\n' * 30, piece=255),
        'pieces_refused_whole': pieces(b'CURR 0.1\n' * 200, piece=97, end_each=True,
                                       refuse_some=True),
        # Blocks cut by the end of the stream, with a digit missing or a non-digit length.
        'raw_blocks_cut': stream(b'DATA #15abc\nDATA #3a12\nDATA #210', chunk=5),
        # An honest block beyond the buffer with newlines in its data, a block whose length
        # lies, an indefinite block.
        'grammar_blocks': grammar([header, 6, space, block, 3, 250, 0]
                                  + list((b'\nINP ON\n' + b'x' * 250)[:250])
                                  + [newline, header, 0, newline, header, 0, space,
                                     block, 2, 20, 0x80 | 99] + list(b'\n0123456789' * 2)[:20]
                                  + [newline, indefinite, 5] + list(b'ab\ncd') + [newline]),
    }


# fuzz_hislip: pieces for three connections, each a selector byte (connection: selector % 3,
# length: 1 + (selector >> 2) * 8; bit 7 answers "1" after it) and the piece. These seeds give
# all their bytes to the first connection, 241 at a time (selector 120).
def hislip(*messages):
    stream = b''.join(messages)
    return b''.join(b'\x78' + stream[at:at + 241] for at in range(0, len(stream), 241))


def hs(mtype, parameter=0, payload=b'', control=0):
    return b'HS' + struct.pack('>BBIQ', mtype, control, parameter, len(payload)) + payload


def hislip_seeds():
    initialize = hs(0, 0x01005059, b'hislip0')
    data, data_end = 6, 7
    return {
        # A message in pieces, one larger than the input (a frame's bytes among its payload):
        # Error 4, its whole message refused to its END, its payload stepped over; then a query.
        'oversized_data': hislip(initialize, hs(data, 0xFFFFFF00, b'*ESE 1;'),
                                 hs(data, 0xFFFFFF02, b' ' * 2000 + hs(data_end, 0, b'*CLS\n')
                                    + b' ' * 3000),
                                 hs(data_end, 0xFFFFFF04, b';*ESE 77'),
                                 hs(data_end, 0xFFFFFF06, b'*IDN?\n')),
    }


# Pieces of program messages: terminators, separators, and block headers that are honest,
# beyond every input buffer, or cut.
MESSAGE_PIECES = [b'\n', b'\r\n', b';', b':', b',', b'"', b"'", b'*IDN?', b'*OPC?', b'SYST:ERR?',
                  b'CURR ', b'#0', b'#15', b'#210', b'#3300', b'#45000', b'#9100000000',
                  b'#9999999999', b'\nINP ON\n']


def rpc_steps():
    r = Rpc
    return [r.create_link(), r.write(b'*IDN?\n'), r.write(b''), r.write(b'*ESE #9100000000',
            end=False), r.write(b'\nINP ON\n', end=False), r.write(b' ' * 48, end=False),
            r.read(), r.read(size=4, term=ord('\n')), r.lock(), r.lock(link=1, wait=True),
            r.unlock(), r.generic(15), r.generic(13), r.destroy(), r.abort()]


def tmc_steps():
    t = Tmc
    return [t.message(b'*IDN?\n'), t.message(b'VOLT 1', eom=False), t.message(b'', eom=True),
            t.message(b'*ESE #9100000000', eom=False), t.request(1), t.request(8, term=10),
            t.request(0xFFFFFFFF), t.answer(b'1\n2\n'), t.BULK_IN, t.CLEAR,
            t.transfer(t.TRIGGER, tag=5), t.control(2), t.control(64, value=1)]


def write(corpus, seeds):
    folder = os.path.join(HERE, corpus)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def write_dict(name, entries):
    def quoted(entry):
        assert len(entry) <= 64  # longer entries are not taken
        return ''.join(chr(b) if 0x20 <= b < 0x7F and b not in b'"\\' else '\\x%02x' % b
                       for b in entry)
    with open(os.path.join(HERE, name), 'w') as f:
        f.write('# Written by seeds.py.\n')
        f.writelines('"%s"\n' % quoted(e) for e in entries)


if __name__ == '__main__':
    write('corpus-rpc', rpc_seeds())
    write('corpus-usbtmc', tmc_seeds())
    write('corpus-stream', stream_seeds())
    write('corpus-hislip', hislip_seeds())
    write_dict('rpc.dict', rpc_steps() + MESSAGE_PIECES)
    write_dict('usbtmc.dict', tmc_steps() + MESSAGE_PIECES)
    write_dict('stream.dict', MESSAGE_PIECES)
