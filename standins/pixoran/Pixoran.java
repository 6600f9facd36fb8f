// Pixoran: merges the pictures of a folder into one multipage TIFF.
//
//   java -Djava.awt.headless=true -jar Pixoran.jar <folder> <name.tiff>
//
// Reads every picture of the folder (not of its sub-folders) that ImageIO can
// decode, in the order of their file names, and writes them as the pages of
// one TIFF file <folder>/<name>. The pictures themselves are left in place.
// Hidden files, the target and other TIFF files already in the folder are not
// taken in. The pages are JPEG-compressed with the quality of the marker file
// beside this archive: an empty file named by a percentage followed by
// "%.setting" (50 % when there is none).
//
// Exit codes: 0 written; 1 reading or writing failed; 2 wrong arguments or no
// picture in the folder.

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

public final class Pixoran {
    static final int EXIT_OK = 0;
    static final int EXIT_FAILED = 1;
    static final int EXIT_UNUSABLE = 2;

    private Pixoran() {}

    public static void main(String[] args) {
        System.exit(run(args));
    }

    static int run(String[] args) {
        if (args.length != 2) {
            System.err.println("Usage: Pixoran <folder> <name.tiff>");
            return EXIT_UNUSABLE;
        }
        File folder = new File(args[0]);
        String name = args[1];
        if (name.isEmpty() || name.contains("/") || name.contains("\\") || name.equals(".") || name.equals("..")
            || name.indexOf('\0') >= 0) {
            System.err.println("The target must be a plain file name: " + name);
            return EXIT_UNUSABLE;
        }
        if (!folder.isDirectory()) {
            System.err.println("No such folder: " + args[0]);
            return EXIT_UNUSABLE;
        }

        File[] entries = folder.listFiles();
        if (entries == null) {
            System.err.println("Cannot list " + args[0]);
            return EXIT_FAILED;
        }
        Arrays.sort(entries, (a, b) -> a.getName().compareTo(b.getName()));

        List<BufferedImage> pages = new ArrayList<>();
        for (File f : entries) {
            String lower = f.getName().toLowerCase(Locale.ROOT);
            if (!f.isFile() || f.getName().startsWith(".") || f.getName().equals(name) || lower.endsWith(".tiff")
                || lower.endsWith(".tif") || lower.endsWith(".setting")) {
                continue;
            }
            try {
                BufferedImage image = ImageIO.read(f);
                if (image != null) {
                    pages.add(StandinSupport.toRgb(image));
                }
            } catch (IOException e) {
                System.err.println("Skipping " + f.getName() + " - " + e.getMessage());
            }
        }
        if (pages.isEmpty()) {
            System.err.println("No picture in " + args[0]);
            return EXIT_UNUSABLE;
        }

        File target = new File(folder, name);
        try {
            File partial = File.createTempFile("." + name + ".", ".part", folder);
            try {
                writeTiff(pages, partial, StandinSupport.quality(Pixoran.class) / 100f);
                Files.move(partial.toPath(), target.toPath(), StandardCopyOption.REPLACE_EXISTING,
                           StandardCopyOption.ATOMIC_MOVE);
            } finally {
                Files.deleteIfExists(partial.toPath());
            }
        } catch (IOException | RuntimeException e) {
            System.err.println("Cannot write " + target.getPath() + " - " + e.getMessage());
            return EXIT_FAILED;
        }
        System.out.println("Merged " + pages.size() + " picture(s) into " + target.getPath());
        return EXIT_OK;
    }

    static void writeTiff(List<BufferedImage> pages, File target, float quality) throws IOException {
        ImageWriter writer = ImageIO.getImageWritersByFormatName("tiff").next();
        try (ImageOutputStream out = ImageIO.createImageOutputStream(target)) {
            writer.setOutput(out);
            writer.prepareWriteSequence(null);
            for (BufferedImage page : pages) {
                ImageWriteParam param = writer.getDefaultWriteParam();
                param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
                param.setCompressionType("JPEG");
                param.setCompressionQuality(quality);
                writer.writeToSequence(new IIOImage(page, null, null), param);
            }
            writer.endWriteSequence();
        } finally {
            writer.dispose();
        }
    }
}
