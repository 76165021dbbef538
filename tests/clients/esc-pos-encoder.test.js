'use strict';
// esc-pos-encoder's bytes sent to the simulator on a raw connection, as a point-of-sale program
// using it sends them; the paper read back as a person would read it.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const EscPosEncoder = require('esc-pos-encoder');
const h = require('./lib/harness');

// The encoder takes pictures as a browser's ImageData (it goes by the class's name).
class ImageData {
    constructor(width, height) {
        this.width = width;
        this.height = height;
        this.data = new Uint8ClampedArray(width * height * 4).fill(255);
    }
}

// A black frame four dots thick around a white middle.
function frame(width, height) {
    const image = new ImageData(width, height);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            if (x < 4 || y < 4 || x >= width - 4 || y >= height - 4) {
                image.data.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
            }
        }
    }
    return image;
}

async function print(t, bytes) {
    const sim = await h.Sim.start(t);
    const line = await h.Line.open(sim.port);
    await line.write(bytes);
    line.close();
    return sim.picture(1);
}

test('esc-pos-encoder: a picture, text, a table, the euro sign, EAN-13, CODE-128 and QR read back', { timeout: 60000 }, async t => {
    for (const imageMode of ['column', 'raster']) {
        const bytes = new EscPosEncoder({ columns: 48, imageMode })
            .initialize()
            .codepage('cp858')
            .align('center')
            .image(frame(160, 64), 160, 64, 'threshold')
            .size(2, 2)
            .line('CAFE TALO')
            .size(1, 1)
            .align('left')
            .table([{ width: 30, align: 'left' }, { width: 18, align: 'right' }], [
                ['Bagel', '3.40'],
                ['Espresso', '\u20ac12.00'],
            ])
            .rule()
            .align('center')
            .barcode('400638133393', 'ean13', 60)
            .barcode('TALO-2024', 'code128', 60)
            .qrcode('https://example.org/e/9', 2, 6, 'm')
            .cut()
            .encode();
        const picture = await print(t, bytes);

        // The picture comes first; the text is read below it.
        const image = h.inkBox(picture, 0, h.inkBands(picture)[0].bottom);
        const words = h.readWords(picture, image.bottom);
        const title = h.findWord(words, 'CAFE');
        h.near((title.left + h.findWord(words, 'TALO').right) / 2, h.PAPER_WIDTH / 2, 16, 'the centred title\'s middle');
        // The picture is printed at its size, in the middle, above the title. In column mode the
        // encoder sets a line spacing of 36 for its bands of 24 dots, which leaves gaps on a
        // printer that counts the spacing in dots, so only the raster picture's height is exact.
        assert.ok(image.bottom <= title.top, `${imageMode}: the picture is not above the title`);
        h.near(image.right - image.left, 160, 2, `${imageMode}: the picture's width`);
        h.near((image.left + image.right) / 2, h.PAPER_WIDTH / 2, 4, `${imageMode}: the picture's middle`);
        if (imageMode === 'raster') {
            h.near(image.bottom - image.top, 64, 2, `${imageMode}: the picture's height`);
        }

        for (const [item, amount] of [['Bagel', '3.40'], ['Espresso', '\u20ac12.00']]) {
            const itemWord = h.findWord(words, item);
            const amountWord = h.findWord(words, amount);
            h.near(itemWord.left, 0, 12, `"${item}" starts at the left edge`);
            h.near(amountWord.right, h.PAPER_WIDTH, 12, `"${amount}" ends at the right edge`);
            h.near(amountWord.top, itemWord.top, 12, `"${amount}" is on the line of "${item}"`);
        }

        const codes = h.readCodes(picture).map(c => `${c.type}:${c.data}`).sort();
        assert.deepEqual(codes, ['CODE-128:TALO-2024', 'EAN-13:4006381333931', 'QR-Code:https://example.org/e/9']);
        for (const symbol of h.readSymbols(picture, ['EAN13', 'Code128'])) {
            h.near((symbol.left + symbol.right) / 2, h.PAPER_WIDTH / 2, 16, `the middle of the ${symbol.format}`);
        }
    }
});

test('esc-pos-encoder: PDF417 and GS1 DataBar decode back', { timeout: 60000 }, async t => {
    for (const [encode, expected] of [
        [encoder => encoder.pdf417('TALO PDF417 0123456789', { width: 3, height: 3, errorlevel: 2 }), 'PDF417:TALO PDF417 0123456789'],
        // GS1 DataBar through GS k; the reader adds the check digit of the GTIN.
        [encoder => encoder.barcode('0950110153001', 'gs1-databar-omni', 60), 'DataBar:09501101530010'],
    ]) {
        const bytes = encode(new EscPosEncoder({ columns: 48 }).initialize().align('center')).cut().encode();
        const picture = await print(t, bytes);
        assert.deepEqual(h.readSymbols(picture, ['DataBar']).map(s => `${s.format}:${s.text}`), [expected]);
    }
});
