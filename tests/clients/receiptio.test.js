'use strict';
// receiptio, the printing tool of the receiptline project, printing to the simulator and asking
// it for its status, as a point-of-sale developer runs it from a shell.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./lib/harness');

const RECEIPTIO = require.resolve('receiptio/bin/cli.js');
const REDIRECT = path.join(__dirname, 'lib', 'port9100.js');
const CAFE = path.join(__dirname, 'receipts', 'cafe.receipt');

// Runs receiptio to the simulator's port; its result word (on standard error), exit status and
// how long it took from start to end.
function receiptio(printerPort, args) {
    return new Promise((resolve, reject) => {
        const started = performance.now();
        const child = spawn(process.execPath, ['--require', REDIRECT, RECEIPTIO, '-d', '127.0.0.1', ...args], {
            env: { ...process.env, TALO_CLIENTS_PRINTER_PORT: String(printerPort) },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let output = '';
        child.stdout.on('data', data => { output += data; });
        child.stderr.on('data', data => { output += data; });
        const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
        child.on('error', reject);
        child.on('close', code => {
            clearTimeout(timer);
            resolve({ result: output.trim(), code, ms: performance.now() - started });
        });
    });
}

test('receiptio prints a receipt with "success" in under 2 s, and it reads back in its columns', { timeout: 60000 }, async t => {
    const sim = await h.Sim.start(t);
    const run = await receiptio(sim.port, [CAFE]);
    assert.equal(run.result, 'success', `receiptio said "${run.result}"; the simulator's log:\n${sim.log}`);
    assert.equal(run.code, 0);
    assert.ok(run.ms < 2000, `receiptio took ${Math.round(run.ms)} ms`);

    // The receipt ends with a cut, so it is one picture, and receiptio's recovery blocks of
    // zeros never came (they start after 2 s without automatic status).
    const picture = await sim.picture(1);
    assert.doesNotMatch(sim.log, /data 00 00 00/);

    const words = h.readWords(picture);
    const title = h.findWord(words, 'TALO');
    h.near((h.findWord(words, 'CAFE').left + title.right) / 2, h.PAPER_WIDTH / 2, 16, 'the centred title\'s middle');
    for (const [item, amount] of [['Bagel', '3.40'], ['Coffee', '12.00'], ['juice', '4.25'], ['TOTAL', '19.65']]) {
        const itemWord = h.findWord(words, item);
        const amountWord = h.findWord(words, amount);
        h.near(amountWord.right, h.PAPER_WIDTH, 12, `"${amount}" ends at the right edge`);
        h.near(amountWord.top, itemWord.top, 12, `"${amount}" is on the line of "${item}"`);
    }
    h.near(h.findWord(words, 'Bagel').left, 0, 12, '"Bagel" starts at the left edge');

    const codes = h.readCodes(picture);
    assert.deepEqual(codes.map(c => `${c.type}:${c.data}`).sort(),
        ['EAN-13:1234567890128', 'QR-Code:https://example.org/r/42'], JSON.stringify(codes));
    for (const symbol of h.readSymbols(picture, ['EAN13'])) {
        h.near((symbol.left + symbol.right) / 2, h.PAPER_WIDTH / 2, 16, `the middle of the ${symbol.format}`);
    }
});

test('receiptio -q reports each state of the sensors', { timeout: 120000 }, async t => {
    const sim = await h.Sim.start(t);
    const cases = [
        // the sensor line typed at the simulator, what receiptio says, its exit status
        ['ready', 'online', 100],
        ['paper near-end', 'online', 100],
        ['cover open', 'coveropen', 101],
        ['paper out', 'paperempty', 102],
        ['cutter-error on', 'error', 103],
        ['recoverable on', 'error', 103],
        ['unrecoverable on', 'error', 103],
    ];
    for (const [sensors, result, code] of cases) {
        await sim.sensors('ready');
        await sim.sensors(sensors);
        const run = await receiptio(sim.port, ['-q']);
        assert.deepEqual([run.result, run.code], [result, code], `with ${sensors}; the simulator's log:\n${sim.log}`);
    }
    assert.deepEqual(sim.pictures(), [], 'a status inquiry prints nothing');
});
