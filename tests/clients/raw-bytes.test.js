'use strict';
// What receiptio does on a raw connection when a printer does not answer at once: blocks of
// 0x00 to flush a command cut short, then ESC @ and GS a 255 (automatic status back), and then it
// waits for the status; and what it needs back.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./lib/harness');

const ESC_AT = [0x1b, 0x40];
const GS_A_ALL = [0x1d, 0x61, 0xff];
const CUT = [0x1d, 0x56, 0x00];

test('100 KB of 0x00 puts nothing on the paper', { timeout: 60000 }, async t => {
    const sim = await h.Sim.start(t);
    const line = await h.Line.open(sim.port);
    await line.write(Buffer.alloc(100 * 1024));
    await line.write([...ESC_AT, ...Buffer.from('AFTER\n'), ...CUT]);
    const picture = await sim.picture(1);
    line.close();

    // The paper holds the line of text and the cut, no more.
    assert.deepEqual(sim.pictures(), ['paper-0001.png']);
    const { height } = h.loadGrey(picture);
    assert.ok(height <= 60, `the paper is ${height} dots long for one line of text`);
    assert.equal(h.readText(picture), 'after');
});

test('automatic status arrives within 100 ms of enabling it and of a sensor change typed at the simulator', { timeout: 60000 }, async t => {
    const sim = await h.Sim.start(t);
    const line = await h.Line.open(sim.port);
    const sent = performance.now();
    await line.write([0x00, 0x00, ...ESC_AT, ...GS_A_ALL]);
    const first = await line.read(4, 2000);
    assert.ok(first.at - sent < 100, `the status came ${Math.round(first.at - sent)} ms after GS a`);
    // receiptio's test of an automatic status, and of a printer ready to print.
    const isStatus = bytes => (bytes[0] & 0x93) === 0x10 && bytes.slice(1).every(b => (b & 0x90) === 0);
    assert.ok(isStatus(first.bytes), `not an automatic status: ${first.bytes}`);
    assert.deepEqual([first.bytes[0] & 0x20, first.bytes[1] & 0x2c, first.bytes[2] & 0x0c], [0, 0, 0]);

    // A change typed at the simulator's standard input reaches the connection, and back (each
    // sensor's bits are the simulator's own tests' business).
    for (const [change, coverOpen] of [['cover open', 0x20], ['ready', 0]]) {
        const changed = performance.now();
        await sim.sensors(change);
        const status = await line.read(4, 2000);
        assert.ok(status.at - changed < 100, `${change}: the status came ${Math.round(status.at - changed)} ms after the change`);
        assert.ok(isStatus(status.bytes), `${change}: not an automatic status: ${status.bytes}`);
        assert.equal(status.bytes[0] & 0x20, coverOpen, `${change}: ${status.bytes}`);
    }
    line.close();
});
