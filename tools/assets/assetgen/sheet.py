"""A contact sheet: every image on one page with its path, on a mid-grey checker so that
transparent edges show."""
import math

from PIL import Image, ImageDraw, ImageFont

FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
CELL_W, CELL_H, LABEL_H = 176, 176, 28
COLUMNS = 10


def _font(size):
    try:
        return ImageFont.truetype(FONT, size)
    except OSError:
        return ImageFont.load_default()


def _checker(w, h, step=8):
    img = Image.new('RGB', (w, h), (92, 92, 100))
    d = ImageDraw.Draw(img)
    for y in range(0, h, step):
        for x in range((y // step % 2) * step, w, step * 2):
            d.rectangle([x, y, x + step - 1, y + step - 1], fill=(112, 112, 120))
    return img


def contact_sheet(imgs, path):
    names = sorted(imgs)
    rows = math.ceil(len(names) / COLUMNS)
    sheet = Image.new('RGB', (COLUMNS * CELL_W, rows * (CELL_H + LABEL_H)), (30, 30, 36))
    d = ImageDraw.Draw(sheet)
    font = _font(11)
    for i, name in enumerate(names):
        x, y = (i % COLUMNS) * CELL_W, (i // COLUMNS) * (CELL_H + LABEL_H)
        img = imgs[name].convert('RGBA')
        zoom = 1
        while img.width * (zoom + 1) <= 96 and img.height * (zoom + 1) <= 96:
            zoom += 1
        if zoom > 1:                                  # small pieces shown larger, pixel for pixel
            img = img.resize((img.width * zoom, img.height * zoom), Image.NEAREST)
        if img.width > CELL_W - 8 or img.height > CELL_H - 8:
            k = min((CELL_W - 8) / img.width, (CELL_H - 8) / img.height)
            img = img.resize((max(1, int(img.width * k)), max(1, int(img.height * k))), Image.LANCZOS)
        bg = _checker(CELL_W - 4, CELL_H - 4)
        bg.paste(img, ((bg.width - img.width) // 2, (bg.height - img.height) // 2), img)
        sheet.paste(bg, (x + 2, y + 2))
        d.text((x + 4, y + CELL_H + 1), name, fill=(230, 230, 236), font=font)
        size = '%dx%d%s' % (imgs[name].width, imgs[name].height, ' (x%d)' % zoom if zoom > 1 else '')
        d.text((x + 4, y + CELL_H + 14), size, fill=(160, 160, 170), font=font)
    sheet.save(path)
