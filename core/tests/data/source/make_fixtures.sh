#!/bin/sh
# Makes the picture decoder fixtures with ImageMagick and exiftool, and beside each picture X the
# bytes ImageMagick decodes it to (X.rgba: 8-bit RGBA, row by row), which the tests compare with.
# Run from this folder; the results are committed.
set -eu
rose="rose: -crop 32x24+24+12 +repage"
logo="logo: -crop 48x32+300+200 +repage"

convert $rose PNG24:png_rgb.png
convert $rose \( -size 32x24 gradient:white-black \) -alpha off -compose CopyOpacity -composite PNG32:png_alpha.png
convert $rose -depth 16 -blur 0x0.8 PNG48:png_16bit.png
convert $rose -depth 16 -blur 0x0.8 -interlace PNG PNG48:png_16bit_interlaced.png
# ImageMagick writes few-colour greys as palettes; PIL writes true grey and grey + alpha (Debian's
# python3 with python3-pil, whatever python3 comes first on PATH).
convert $logo PNG24:png_grey.png
/usr/bin/python3 -c "from PIL import Image; Image.open('png_grey.png').convert('L').save('png_grey.png')"
/usr/bin/python3 -c "from PIL import Image; Image.open('png_alpha.png').convert('LA').save('png_grey_alpha.png')"
convert $logo -colors 8 PNG8:png_palette.png
convert $rose -interlace PNG PNG24:png_interlaced.png
convert $rose -quality 90 jpeg_rgb.jpg
convert $rose -quality 90 -interlace JPEG jpeg_progressive.jpg
convert $logo -colorspace Gray -quality 90 jpeg_grey.jpg
convert $rose -colorspace CMYK -quality 90 jpeg_cmyk.jpg
convert $logo -colors 16 gif.gif
convert $logo -colors 16 -interlace GIF gif_interlaced.gif
convert $rose -define webp:lossless=true webp_lossless.webp
convert png_alpha.png -define webp:lossless=true webp_alpha.webp
# Two-frame animations (the second frame upside down); a decoder gives the first frame.
convert -delay 10 $rose -colors 64 \( +clone -flip \) -loop 0 gif_animated.gif
convert -delay 10 $rose \( +clone -flip \) -loop 0 -define webp:lossless=true webp_animated.webp
convert $rose -compress lzw tiff_rgb.tif
convert $logo -colorspace Gray -depth 16 -compress none tiff_grey16.tif
convert png_alpha.png -compress zip tiff_alpha.tif
convert $logo -colors 16 -type Palette tiff_palette.tif
convert $logo -colors 4 -type Palette -depth 2 tiff_palette2.tif
convert $rose -define tiff:tile-geometry=16x16 -compress zip tiff_tiled.tif
convert $rose -colorspace CMYK tiff_cmyk.tif
convert $rose bmp3:bmp_rgb24.bmp
convert $logo -colors 16 bmp3:bmp_palette4.bmp
convert $logo -colors 200 -compress RLE bmp3:bmp_rle8.bmp
convert png_alpha.png bmp:bmp_alpha32.bmp
convert $rose -define bmp:subtype=RGB565 bmp:bmp_rgb565.bmp
convert $rose -define bmp:subtype=RGB555 bmp:bmp_rgb555.bmp
convert $logo -colors 2 -type Palette bmp3:bmp_palette1.bmp
convert $rose bmp2:bmp_os2.bmp
for f in png_rgb.png png_alpha.png png_16bit.png png_16bit_interlaced.png png_grey.png png_grey_alpha.png png_palette.png png_interlaced.png \
         jpeg_rgb.jpg jpeg_progressive.jpg jpeg_grey.jpg gif.gif gif_interlaced.gif \
         webp_lossless.webp webp_alpha.webp tiff_rgb.tif tiff_grey16.tif tiff_alpha.tif tiff_palette.tif \
         tiff_palette2.tif tiff_tiled.tif \
         bmp_rgb24.bmp bmp_palette4.bmp bmp_rle8.bmp bmp_alpha32.bmp bmp_rgb565.bmp bmp_rgb555.bmp \
         bmp_palette1.bmp bmp_os2.bmp; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done
convert "gif_animated.gif[0]" -depth 8 rgba:gif_animated.gif.rgba
convert "webp_animated.webp[0]" -depth 8 rgba:webp_animated.webp.rgba
for f in jpeg_cmyk.jpg tiff_cmyk.tif; do
  convert "$f" -colorspace sRGB -depth 8 "rgba:$f.rgba"
done

# Orientation: a 12 x 8 picture tagged with each EXIF orientation; the expected bytes come from
# ImageMagick turning the untagged picture the way the tag says.
small="rose: -crop 12x8+30+20 +repage"
convert $small PNG24:orient_base.png
convert orient_base.png -depth 8 rgba:orient_base.png.rgba
set -- 1 "" 2 -flop 3 "-rotate 180" 4 -flip 5 -transpose 6 "-rotate 90" 7 -transverse 8 "-rotate 270"
while [ $# -gt 0 ]; do
  o=$1 op=$2; shift 2
  # shellcheck disable=SC2086
  convert orient_base.png $op -depth 8 "rgba:orient_$o.rgba"
done
for o in 2 3 4 5 6 7 8; do
  cp orient_base.png "orient_$o.png"
  exiftool -q -overwrite_original "-Orientation#=$o" "orient_$o.png"
  convert orient_base.png -compress none "orient_$o.tif"
  exiftool -q -overwrite_original "-Orientation#=$o" "orient_$o.tif"
done
convert orient_base.png -define webp:lossless=true orient_6.webp
exiftool -q -overwrite_original "-Orientation#=6" orient_6.webp

# A TGA (which carries no signature), and alpha pictures fully opaque and with one A of 254.
convert $small tga:orient_base.tga
convert -size 4x4 xc:"rgba(10,20,30,1.0)" PNG32:alpha_opaque.png
convert -size 4x4 xc:"rgba(10,20,30,1.0)" -alpha set -region 1x1+1+1 -channel A -evaluate set 99.6% +channel +region \
  PNG32:alpha_254.png

# A 400 x 300 JPEG in four coloured quarters, tagged "turn 90 degrees clockwise".
convert -size 400x300 xc:red -fill blue -draw "rectangle 200,0 399,149" -fill lime -draw "rectangle 0,150 199,299" \
  -fill yellow -draw "rectangle 200,150 399,299" -quality 50 jpeg_orient6.jpg
exiftool -q -overwrite_original "-Orientation#=6" jpeg_orient6.jpg
