// Tarvex: makes the preview picture of a DICOM file.
//
//   java -Djava.awt.headless=true -jar Tarvex.jar <file.dcm> [-t]
//
// Writes the preview beside the input: a still picture as JPEG, a file with
// several frames as an animated GIF. The name is the input's with a trailing
// ".dcm" (any case) replaced by ".jpg" / ".gif", or with that extension
// appended when the name has no ".dcm" ending. "-t" asks for a preview, which
// is the only thing this program makes.
//
// The JPEG quality comes from the marker file beside this archive: an empty
// file named by a percentage followed by "%.setting" (50 % when there is none).
//
// Exit codes: 0 preview written; 1 the file could not be opened or the preview
// not written (worth another try); 2 wrong arguments, or the file is no DICOM
// image this program can show.

import com.pixelmed.dicom.AttributeList;
import com.pixelmed.dicom.DicomException;
import com.pixelmed.display.ConsumerFormatImageMaker;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.Iterator;

import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageTypeSpecifier;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataNode;
import javax.imageio.stream.ImageOutputStream;

public final class Tarvex {
    static final int EXIT_OK = 0;
    static final int EXIT_RETRY = 1;
    static final int EXIT_UNUSABLE = 2;
    static final int FRAME_DELAY_CENTISECONDS = 10;

    private Tarvex() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        String input = null;
        for (String arg : args) {
            if (arg.equals("-t")) {
                continue;
            }
            if (arg.startsWith("-") || input != null) {
                System.err.println("Usage: Tarvex <file.dcm> [-t]");
                return EXIT_UNUSABLE;
            }
            input = arg;
        }
        if (input == null) {
            System.err.println("Usage: Tarvex <file.dcm> [-t]");
            return EXIT_UNUSABLE;
        }
        File source = new File(input);
        if (!source.isFile()) {
            System.err.println("No such file: " + input);
            return EXIT_UNUSABLE;
        }

        BufferedImage[] frames;
        try {
            AttributeList list = new AttributeList();
            list.read(source.getPath());
            frames = ConsumerFormatImageMaker.makeEightBitImages(list);
        } catch (DicomException e) {
            System.err.println("Not a usable DICOM image: " + input + " - " + e.getMessage());
            return EXIT_UNUSABLE;
        } catch (IOException e) {
            // A file that cannot be opened may be a passing condition; one
            // that opens but does not parse stays as it is.
            if (!source.canRead()) {
                System.err.println("Cannot read " + input + " - " + e.getMessage());
                return EXIT_RETRY;
            }
            System.err.println("Not a DICOM file: " + input + " - " + e);
            return EXIT_UNUSABLE;
        } catch (RuntimeException e) {
            System.err.println("Cannot decode " + input + " - " + e);
            return EXIT_UNUSABLE;
        }
        if (frames == null || frames.length == 0) {
            System.err.println("No picture in " + input);
            return EXIT_UNUSABLE;
        }

        boolean animated = frames.length > 1;
        File target = new File(previewPath(source.getPath(), animated ? "gif" : "jpg"));
        try {
            File partial = File.createTempFile("." + target.getName() + ".", ".part", target.getAbsoluteFile().getParentFile());
            try {
                if (animated) {
                    writeGif(frames, partial);
                } else {
                    writeJpeg(frames[0], partial, StandinSupport.quality(Tarvex.class) / 100f);
                }
                Files.move(partial.toPath(), target.toPath(), StandardCopyOption.REPLACE_EXISTING,
                           StandardCopyOption.ATOMIC_MOVE);
            } finally {
                Files.deleteIfExists(partial.toPath());
            }
        } catch (IOException | RuntimeException e) {
            System.err.println("Cannot write " + target.getPath() + " - " + e.getMessage());
            return EXIT_RETRY;
        }
        System.out.println("Preview of " + frames.length + " frame(s) written to " + target.getPath());
        return EXIT_OK;
    }

    static String previewPath(String dicomPath, String extension) {
        String name = new File(dicomPath).getName();
        if (name.length() > 4 && name.toLowerCase().endsWith(".dcm")) {
            return dicomPath.substring(0, dicomPath.length() - 4) + "." + extension;
        }
        return dicomPath + "." + extension;
    }

    static void writeJpeg(BufferedImage image, File target, float quality) throws IOException {
        ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
        param.setCompressionQuality(quality);
        try (ImageOutputStream out = ImageIO.createImageOutputStream(target)) {
            writer.setOutput(out);
            writer.write(null, new IIOImage(StandinSupport.toRgb(image), null, null), param);
        } finally {
            writer.dispose();
        }
    }

    static void writeGif(BufferedImage[] frames, File target) throws IOException {
        Iterator<ImageWriter> writers = ImageIO.getImageWritersByFormatName("gif");
        ImageWriter writer = writers.next();
        try (ImageOutputStream out = ImageIO.createImageOutputStream(target)) {
            writer.setOutput(out);
            writer.prepareWriteSequence(null);
            for (int i = 0; i < frames.length; ++i) {
                BufferedImage frame = StandinSupport.toRgb(frames[i]);
                ImageWriteParam param = writer.getDefaultWriteParam();
                IIOMetadata metadata = writer.getDefaultImageMetadata(ImageTypeSpecifier.createFromRenderedImage(frame), param);
                String format = metadata.getNativeMetadataFormatName();
                IIOMetadataNode root = (IIOMetadataNode) metadata.getAsTree(format);
                IIOMetadataNode control = child(root, "GraphicControlExtension");
                control.setAttribute("disposalMethod", "none");
                control.setAttribute("userInputFlag", "FALSE");
                control.setAttribute("transparentColorFlag", "FALSE");
                control.setAttribute("delayTime", Integer.toString(FRAME_DELAY_CENTISECONDS));
                control.setAttribute("transparentColorIndex", "0");
                if (i == 0) {
                    IIOMetadataNode extensions = child(root, "ApplicationExtensions");
                    IIOMetadataNode loop = new IIOMetadataNode("ApplicationExtension");
                    loop.setAttribute("applicationID", "NETSCAPE");
                    loop.setAttribute("authenticationCode", "2.0");
                    loop.setUserObject(new byte[] {1, 0, 0});
                    extensions.appendChild(loop);
                }
                metadata.setFromTree(format, root);
                writer.writeToSequence(new IIOImage(frame, null, metadata), param);
            }
            writer.endWriteSequence();
        } finally {
            writer.dispose();
        }
    }

    private static IIOMetadataNode child(IIOMetadataNode root, String name) {
        for (int i = 0; i < root.getLength(); ++i) {
            if (root.item(i).getNodeName().equalsIgnoreCase(name)) {
                return (IIOMetadataNode) root.item(i);
            }
        }
        IIOMetadataNode node = new IIOMetadataNode(name);
        root.appendChild(node);
        return node;
    }
}
