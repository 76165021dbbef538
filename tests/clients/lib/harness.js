'use strict';
// What the client tests share: the simulator run as a program on a loopback port, talo-cli
// render, raw connections, and the readers that look at the paper as a person would (tesseract
// for text, zbarimg for barcodes and QR codes, zxing-cpp for the other 2D codes).
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

// The clients come from package-lock.json through npm ci; without them nothing here can run.
if (!fs.existsSync(path.join(__dirname, '..', 'node_modules', '.package-lock.json'))) {
    throw new Error(`the ESC/POS clients are not installed in ${path.dirname(__dirname)}: run scripts/setup (npm ci there)`);
}
const { PNG } = require('pngjs');

const WAIT_MS = 20000;
const PAPER_WIDTH = 576;

// The programs under test come from the build (CMake passes their paths).
function program(variable) {
    const file = process.env[variable];
    if (!file || !fs.existsSync(file)) {
        throw new Error(`${variable} must name the built program (got "${file || ''}"); run these tests through ctest`);
    }
    return file;
}

// The loopback ports a test file may listen on: a block of ten from TALO_CLIENTS_PORT.
function ports() {
    const base = Number(process.env.TALO_CLIENTS_PORT);
    if (!Number.isInteger(base) || base <= 0) {
        throw new Error('TALO_CLIENTS_PORT must give the first port of the block these tests may use');
    }
    return Array.from({ length: 10 }, (_, i) => base + i);
}

// A folder for one test, removed after it unless TALO_CLIENTS_KEEP is set (to look at the paper).
function tempDir(t) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'h-clients-'));
    if (process.env.TALO_CLIENTS_KEEP) {
        t.diagnostic(`kept: ${dir}`);
        return dir;
    }
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    return dir;
}

function sleep(ms) {
    return new Promise(resolve => setTimeout(resolve, ms));
}

// Polls until check() gives something other than undefined or false, within the bound.
async function until(what, check, ms = WAIT_MS) {
    const end = Date.now() + ms;
    for (;;) {
        const value = check();
        if (value !== undefined && value !== false) {
            return value;
        }
        if (Date.now() >= end) {
            throw new Error(`gave up after ${ms} ms waiting for ${what}`);
        }
        await sleep(20);
    }
}

// talo-printer-sim listening on one loopback port, its pictures in a folder of its own.
class Sim {
    // Starts it on the first port of the block it can listen on: a port of the block may be
    // taken for a while by a connection or a listener the system gave it to elsewhere.
    static async start(t, extra = []) {
        const dir = tempDir(t);
        let logs = '';
        for (const listenPort of ports()) {
            const sim = new Sim(t, listenPort, path.join(dir, `paper-${listenPort}`), extra);
            try {
                await sim.waitFor(/listening on /);
                return sim;
            } catch (error) {
                await sim.stop();
                logs += sim.log;
                if (!/cannot listen/.test(sim.log)) {
                    throw error;
                }
            }
        }
        throw new Error(`the simulator could listen on none of the ports ${ports().join(', ')}:\n${logs}`);
    }

    constructor(t, listenPort, paper, extra) {
        this.port = listenPort;
        this.paper = paper;
        this.log = '';
        this.exited = false;
        this.process = spawn(program('TALO_SIM_PROGRAM'),
            ['--listen', `127.0.0.1:${listenPort}`, '--paper', this.paper, ...extra],
            { stdio: ['pipe', 'pipe', 'pipe'] });
        this.process.stdout.setEncoding('utf8');
        this.process.stderr.setEncoding('utf8');
        this.process.stdout.on('data', text => { this.log += text; });
        this.process.stderr.on('data', text => { this.log += text; });
        this.process.on('exit', () => { this.exited = true; });
        this.process.on('error', error => { this.log += `\n<could not run: ${error.message}>`; this.exited = true; });
        t.after(() => this.stop());
    }

    // Waits for the log to match, from the given offset on; gives the match.
    async waitFor(pattern, from = 0, ms = WAIT_MS) {
        try {
            return await until(`"${pattern}" in the simulator's log`, () => {
                const match = this.log.slice(from).match(pattern);
                if (match) {
                    return match;
                }
                if (this.exited) {
                    throw new Error('the simulator ended');
                }
                return undefined;
            }, ms);
        } catch (error) {
            error.message += `; its log:\n${this.log}`;
            throw error;
        }
    }

    // Changes the sensors through standard input, as a person at the simulator would.
    async sensors(line) {
        const from = this.log.length;
        this.process.stdin.write(`${line}\n`);
        await this.waitFor(/sensors: [^\n]*\n/, from);
    }

    // The picture the simulator names in its log, once it is written.
    async picture(number, from = 0) {
        const name = `paper-${String(number).padStart(4, '0')}.png`;
        await this.waitFor(new RegExp(`paper: [^\\n]*${name}`), from);
        return path.join(this.paper, name);
    }

    pictures() {
        return fs.existsSync(this.paper) ? fs.readdirSync(this.paper).sort() : [];
    }

    async stop() {
        if (this.exited) {
            return;
        }
        this.process.kill('SIGTERM');
        await until('the simulator to end', () => this.exited, 10000).catch(() => this.process.kill('SIGKILL'));
    }
}

// A raw connection to the simulator that keeps every byte it gets, with the time it came.
class Line {
    static async open(linePort) {
        const line = new Line();
        await new Promise((resolve, reject) => {
            line.socket = net.connect(linePort, '127.0.0.1', resolve);
            line.socket.once('error', reject);
        });
        line.socket.on('data', data => {
            for (const byte of data) {
                line.received.push({ byte, at: performance.now() });
            }
        });
        return line;
    }

    constructor() {
        this.received = [];
    }

    write(bytes) {
        return new Promise((resolve, reject) => this.socket.write(Buffer.from(bytes), error => (error ? reject(error) : resolve())));
    }

    // Waits for count more bytes than already seen; gives them with when the last came.
    async read(count, ms = WAIT_MS) {
        const from = this.taken || 0;
        await until(`${count} bytes from the printer`, () => this.received.length >= from + count, ms);
        this.taken = from + count;
        const got = this.received.slice(from, from + count);
        return { bytes: got.map(item => item.byte), at: got[got.length - 1].at };
    }

    close() {
        this.socket.destroy();
    }
}

// talo-cli render on a command file: the pictures it wrote, in order.
function render(t, bytes, options = []) {
    const dir = tempDir(t);
    const input = path.join(dir, 'receipt.bin');
    fs.writeFileSync(input, Buffer.from(bytes));
    const output = path.join(dir, 'paper.png');
    const run = spawnSync(program('TALO_CLI_PROGRAM'), ['render', input, '-o', output, ...options],
        { encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 0, `talo-cli render failed: ${run.stderr}${run.error || ''}`);
    return fs.readdirSync(dir).filter(name => name.endsWith('.png')).sort(byPictureNumber).map(name => path.join(dir, name));
}

function byPictureNumber(a, b) {
    const n = name => Number((name.match(/-(\d+)\.png$/) || [0, 1])[1]);
    return n(a) - n(b);
}

// A picture as grey levels, one byte a dot.
function loadGrey(file) {
    const png = PNG.sync.read(fs.readFileSync(file));
    const grey = Buffer.alloc(png.width * png.height);
    for (let i = 0; i < grey.length; i++) {
        const r = png.data[i * 4], g = png.data[i * 4 + 1], b = png.data[i * 4 + 2], a = png.data[i * 4 + 3];
        grey[i] = 255 - Math.round((255 - Math.round((r * 299 + g * 587 + b * 114) / 1000)) * a / 255);
    }
    return { width: png.width, height: png.height, grey };
}

// The rows from top on (a band of the picture, as a picture of its own).
function rowsFrom(picture, top) {
    return { width: picture.width, height: picture.height - top, grey: picture.grey.subarray(top * picture.width) };
}

// The picture with a white margin and enlarged, written as a PGM file that the readers take.
function writeReaderCopy(picture, file, margin, scale) {
    const width = (picture.width + 2 * margin) * scale;
    const height = (picture.height + 2 * margin) * scale;
    const out = Buffer.alloc(width * height, 255);
    for (let y = 0; y < picture.height; y++) {
        for (let x = 0; x < picture.width; x++) {
            const value = picture.grey[y * picture.width + x];
            for (let dy = 0; dy < scale; dy++) {
                const row = ((y + margin) * scale + dy) * width + (x + margin) * scale;
                out.fill(value, row, row + scale);
            }
        }
    }
    fs.writeFileSync(file, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), out]));
}

function runReader(command, args, input) {
    const run = spawnSync(command, args, { encoding: 'utf8', timeout: 60000, input });
    if (run.error || run.status !== 0) {
        throw new Error(`${command} ${args.join(' ')} failed: ${run.error || run.stderr}`);
    }
    return run.stdout;
}

const OCR_MARGIN = 20, OCR_SCALE = 2;

// The words tesseract reads from the row top down, each with its box in the picture's own dots.
// Tesseract reads the page twice: as one column of text of varied sizes (which finds large
// titles among small lines) and as one block of even text (which finds some lines the first
// misses); the words of both, the first's first.
function readWords(file, top = 0) {
    return [...ocr(file, top, '4').words, ...ocr(file, top, '6').words];
}

// Tesseract on the rows from top down, in one page segmentation mode: {words, text}.
function ocr(file, top, mode) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'h-clients-ocr-'));
    try {
        const copy = path.join(dir, 'page.pgm');
        writeReaderCopy(rowsFrom(loadGrey(file), top), copy, OCR_MARGIN, OCR_SCALE);
        const tsv = runReader('tesseract', [copy, 'stdout', '--psm', mode, '-l', 'eng', 'tsv']);
        const words = [];
        for (const row of tsv.split('\n').slice(1)) {
            const cells = row.split('\t');
            if (cells.length < 12 || cells[0] !== '5' || !cells[11].trim()) {
                continue;
            }
            const [left, cellTop, width, height] = cells.slice(6, 10).map(Number);
            words.push({
                text: cells[11].trim(),
                left: left / OCR_SCALE - OCR_MARGIN,
                top: cellTop / OCR_SCALE - OCR_MARGIN + top,
                right: (left + width) / OCR_SCALE - OCR_MARGIN,
                bottom: (cellTop + height) / OCR_SCALE - OCR_MARGIN + top,
            });
        }
        return { words, text: words.map(word => word.text).join('') };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// All the text read, lower case, without white space: what a reader sees, not how it is spaced.
function squeeze(text) {
    return text.toLowerCase().replace(/\s/g, '');
}

function readText(file) {
    return squeeze(ocr(file, 0, '6').text);
}

// The first word that reads as text (case and white space aside), or a failure listing them all.
function findWord(words, text) {
    const word = words.find(w => squeeze(w.text) === squeeze(text));
    assert.ok(word, `"${text}" is not among the words read: ${words.map(w => w.text).join(' ')}`);
    return word;
}

// Every symbol zbarimg finds: [{type, data}].
function readCodes(file) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'h-clients-zbar-'));
    try {
        const copy = path.join(dir, 'page.pgm');
        writeReaderCopy(loadGrey(file), copy, 40, 1);
        const run = spawnSync('zbarimg', ['--quiet', '--xml', copy], { encoding: 'utf8', timeout: 60000 });
        if (run.error || (run.status !== 0 && run.status !== 4)) { // 4: nothing found
            throw new Error(`zbarimg failed: ${run.error || run.stderr}`);
        }
        const symbols = [];
        for (const match of run.stdout.matchAll(/<symbol type='([^']+)'[^>]*><data><!\[CDATA\[([\s\S]*?)\]\]><\/data>/g)) {
            symbols.push({ type: match[1], data: match[2] });
        }
        return symbols;
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The symbols zxing-cpp finds, with their boxes in the picture's dots: [{format, text, left, top,
// right, bottom}]: every 2D code, and the first of each linear format named (zxingcpp's names,
// such as EAN13). Debian's reader runs under Debian's own python (the one on PATH may lack it).
function readSymbols(file, linearFormats = []) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'h-clients-zxing-'));
    try {
        const copy = path.join(dir, 'page.pgm');
        const margin = 40;
        writeReaderCopy(loadGrey(file), copy, margin, 1);
        const out = runReader('/usr/bin/python3', [path.join(__dirname, 'read_symbols.py'), copy, 'MatrixCodes', ...linearFormats]);
        return out.split('\n').filter(Boolean).map(line => {
            const symbol = JSON.parse(line);
            for (const side of ['left', 'top', 'right', 'bottom']) {
                symbol[side] -= margin;
            }
            return symbol;
        });
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The box around the dark dots of a band of rows (a picture's ink), or null when it has none.
function inkBox(file, top = 0, bottom = Infinity) {
    const picture = loadGrey(file);
    let box = null;
    for (let y = Math.max(0, top); y < Math.min(picture.height, bottom); y++) {
        for (let x = 0; x < picture.width; x++) {
            if (picture.grey[y * picture.width + x] < 128) {
                if (!box) {
                    box = { left: x, top: y, right: x + 1, bottom: y + 1 };
                } else {
                    box.left = Math.min(box.left, x);
                    box.right = Math.max(box.right, x + 1);
                    box.top = Math.min(box.top, y);
                    box.bottom = Math.max(box.bottom, y + 1);
                }
            }
        }
    }
    return box;
}

// The bands of rows that hold ink, top to bottom, each as {top, bottom}: the first is the first
// thing printed, whatever it is.
function inkBands(file) {
    const picture = loadGrey(file);
    const bands = [];
    for (let y = 0; y < picture.height; y++) {
        const row = picture.grey.subarray(y * picture.width, (y + 1) * picture.width);
        if (row.some(value => value < 128)) {
            const last = bands[bands.length - 1];
            if (last && last.bottom === y) {
                last.bottom = y + 1;
            } else {
                bands.push({ top: y, bottom: y + 1 });
            }
        }
    }
    return bands;
}

// Asserts that a value lies within tolerance of where it should be.
function near(actual, expected, tolerance, what) {
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} ± ${tolerance}`);
}

module.exports = {
    PAPER_WIDTH, WAIT_MS, Line, Sim, findWord, inkBands, inkBox, loadGrey, near, program, readCodes, readSymbols,
    readText, readWords, render, sleep, squeeze, tempDir, until,
};
