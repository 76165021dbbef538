'use strict';
// receiptline's ESC/POS output drawn by talo-cli render. It places its columns with ESC $ and
// ESC \ inside a print area set by GS L and GS W, and prints its pictures and QR codes as
// graphics (GS 8 L to store them, GS ( L to print them).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { PNG } = require('pngjs');
const receiptline = require('receiptline');
const h = require('./lib/harness');

const CPL = 48;
const DOT = h.PAPER_WIDTH / CPL; // a character of font A

// A PNG of a black frame four dots thick, as receiptline takes pictures (base64).
function framePng(width, height) {
    const png = new PNG({ width, height });
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            const ink = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            png.data.fill(ink ? 0 : 255, (y * width + x) * 4, (y * width + x) * 4 + 3);
            png.data[(y * width + x) * 4 + 3] = 255;
        }
    }
    return PNG.sync.write(png).toString('base64');
}

const DOCUMENT = [
    '{image:' + framePng(160, 64) + '}',
    '^^^CAFE TALO',
    '{width:*,10}',
    'Bagel | 3.40',
    'Espresso | 12.00',
    '{width:*,6,10}',
    'Croissant | 2 | 5.00',
    '---',
    '{code:https://example.org/l/3;option:qrcode,6,m}',
    '{code:1234567890128;option:ean,hri}',
].join('\n');

// Where receiptline puts a word on a line of its own plain-text rendering: its first and last
// character, in dots.
function textColumns(word) {
    for (const line of receiptline.transform(DOCUMENT, { command: 'text', cpl: CPL }).split('\n')) {
        const at = line.search(new RegExp(`(^|\\s)${word.replace('.', '\\.')}(\\s|$)`));
        if (at >= 0) {
            const start = line.indexOf(word, at);
            return { left: start * DOT, right: (start + word.length) * DOT };
        }
    }
    throw new Error(`receiptline's text rendering has no "${word}"`);
}

test('receiptline escpos: columns, a picture and a QR code as graphics, EAN-13 read back', { timeout: 60000 }, t => {
    const bytes = Buffer.from(receiptline.transform(DOCUMENT, { command: 'escpos', cpl: CPL }), 'binary');
    // These are the commands this test is about; receiptline's output has them all.
    for (const [name, command] of [['GS 8 L', '1d384c'], ['GS ( L', '1d284c'], ['ESC \\', '1b5c'], ['GS L', '1d4c'], ['GS W', '1d57']]) {
        assert.ok(bytes.toString('hex').includes(command), `receiptline's output has no ${name}`);
    }
    const pictures = h.render(t, bytes);
    assert.equal(pictures.length, 1, `one cut, one picture: ${pictures}`);
    const picture = pictures[0];

    // The picture comes first; the text is read below it.
    const image = h.inkBox(picture, 0, h.inkBands(picture)[0].bottom);
    const words = h.readWords(picture, image.bottom);
    for (const word of ['Bagel', '3.40', 'Espresso', '12.00', 'Croissant', '2', '5.00']) {
        const read = h.findWord(words, word);
        const expected = textColumns(word);
        h.near(read.left, expected.left, DOT, `the left of "${word}"`);
        h.near(read.right, expected.right, DOT, `the right of "${word}"`);
    }
    for (const [item, ...rest] of [['Bagel', '3.40'], ['Espresso', '12.00'], ['Croissant', '2', '5.00']]) {
        const top = h.findWord(words, item).top;
        for (const word of rest) {
            h.near(h.findWord(words, word).top, top, 12, `"${word}" is on the line of "${item}"`);
        }
    }
    const title = h.findWord(words, 'CAFE');
    h.near((title.left + h.findWord(words, 'TALO').right) / 2, h.PAPER_WIDTH / 2, 16, 'the centred title\'s middle');

    // The picture, at its size in the middle above the title.
    assert.ok(image.bottom <= title.top, 'the picture is not above the title');
    h.near(image.right - image.left, 160, 2, 'the picture\'s width');
    h.near(image.bottom - image.top, 64, 2, 'the picture\'s height');
    h.near((image.left + image.right) / 2, h.PAPER_WIDTH / 2, 4, 'the picture\'s middle');

    const codes = h.readCodes(picture).map(c => `${c.type}:${c.data}`).sort();
    assert.deepEqual(codes, ['EAN-13:1234567890128', 'QR-Code:https://example.org/l/3']);
    for (const symbol of h.readSymbols(picture, ['EAN13'])) {
        h.near((symbol.left + symbol.right) / 2, h.PAPER_WIDTH / 2, 16, `the middle of the ${symbol.format}`);
    }
    // Nothing on the paper is a note about a command or a box of bytes: only the receipt's text.
    assert.doesNotMatch(h.readText(picture), /graphics|notdrawn|gs8l/);
});

test('receiptline escpos: a rule prints as a line across the paper', { timeout: 60000 }, t => {
    // receiptline draws its rules with a graphic character of the Katakana code page (ESC t 1).
    const bytes = Buffer.from(receiptline.transform('Above\n---\nBelow', { command: 'escpos', cpl: CPL }), 'binary');
    const [picture] = h.render(t, bytes);
    const words = h.readWords(picture);
    const above = h.findWord(words, 'Above'), below = h.findWord(words, 'Below');
    const paper = h.loadGrey(picture);
    // Between the two words: a few rows of ink across the paper, not a row of glyphs or boxes.
    let widest = 0, inked = 0;
    for (let y = Math.ceil(above.bottom) + 1; y < Math.floor(below.top) - 1; y++) {
        const dark = paper.grey.subarray(y * paper.width, (y + 1) * paper.width).filter(value => value < 128).length;
        widest = Math.max(widest, dark);
        inked += dark > 0 ? 1 : 0;
    }
    assert.ok(widest >= 0.95 * h.PAPER_WIDTH, `the rule's longest row of ink is ${widest} of ${h.PAPER_WIDTH} dots`);
    assert.ok(inked <= 6, `the rule has ink on ${inked} rows`);
});
